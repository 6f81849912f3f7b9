// The status page and the unit pages of kestra-web. Every text from the
// agent's files goes into the page as text (textContent), never as markup.
"use strict";
var kestra = (function () {
  var REFRESH_MS = 5000;

  function element(tag, text, className) {
    var node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = String(text);
    if (className) node.className = className;
    return node;
  }

  function getJson(url) {
    return fetch(url, { cache: "no-store" }).then(function (reply) {
      if (!reply.ok) throw new Error(url + ": " + reply.status);
      return reply.json();
    });
  }

  function stamp() {
    document.getElementById("updated").textContent = "updated " + new Date().toLocaleTimeString();
  }

  function runtime(seconds) {
    var s = seconds % 60;
    return Math.floor(seconds / 60) + ":" + (s < 10 ? "0" : "") + s;
  }

  // The unit's state as one badge: what matters most first.
  function badge(unit) {
    var flags = unit.flags;
    if (unit.communication === "lost") return element("span", "communication lost", "state bad");
    if (unit.communication === "waiting") return element("span", "waiting", "state idle");
    if (flags.indexOf("battery low") >= 0 || flags.indexOf("output off") >= 0) return element("span", flags.join(", "), "state bad");
    if (flags.length > 0) return element("span", flags.join(", "), "state warn");
    return element("span", "ok", "state ok");
  }

  // Columns as kestra-status shows them: header, value, text or number, hidden on a phone.
  var COLUMNS = [
    ["#", function (u) { return u.index; }],
    ["Name", null, "text"],
    ["Address", function (u) { return u.address; }, "text wide"],
    ["Kind", function (u) { return u.kind; }, "text wide"],
    ["Status", null, "text status"],
    ["In V", function (u) { return u.input_voltage; }],
    ["Out V", function (u) { return u.output_voltage; }],
    ["In Hz", function (u) { return u.input_frequency; }, "wide"],
    ["Out Hz", function (u) { return u.output_frequency; }, "wide"],
    ["Load %", function (u) { return u.load; }],
    ["Charge %", function (u) { return u.charge; }],
    ["Runtime", function (u) { return runtime(u.runtime_seconds); }],
    ["Temp \u00b0C", function (u) { return u.temperature; }, "wide"],
    ["Battery due", function (u) { return u.battery_date; }, "text wide"],
    ["Last heard", function (u) { return u.last_heard; }, "text wide"]
  ];

  function unitRow(folder, unit) {
    var row = element("tr");
    row.dataset.folder = folder;
    row.dataset.index = unit.index;
    COLUMNS.forEach(function (column) {
      var cell = element("td", null, column[2]);
      if (column[0] === "Name") {
        var link = element("a", unit.name);
        link.href = "/units/" + encodeURIComponent(folder) + "/" + unit.index;
        cell.appendChild(link);
      } else if (column[0] === "Status") {
        cell.appendChild(badge(unit));
      } else {
        cell.textContent = column[1](unit);
      }
      row.appendChild(cell);
    });
    return row;
  }

  function folderTable(folder) {
    var section = element("section");
    section.appendChild(element("h2", "Folder " + folder.folder + " (" + folder.units.length + " units)"));
    if (!folder.up) {
      section.appendChild(element("p", "Cannot be read: " + folder.error, "down"));
      return section;
    }
    var table = element("table");
    var head = element("tr");
    COLUMNS.forEach(function (column) { head.appendChild(element("th", column[0], column[2])); });
    table.appendChild(element("thead")).appendChild(head);
    var body = table.appendChild(element("tbody"));
    folder.units.forEach(function (unit) { body.appendChild(unitRow(folder.folder, unit)); });
    var wrap = element("div", null, "table-wrap");
    wrap.appendChild(table);
    section.appendChild(wrap);
    return section;
  }

  function eventBlock(box, title, lines) {
    box.appendChild(element("h3", title));
    box.appendChild(element("pre", lines.length ? lines.slice().reverse().join("\n") : "(no events yet)"));
  }

  // Each folder's monthly file (with dates), then the data roots' shared logs; newest first.
  function showEvents(data) {
    var box = document.getElementById("events");
    box.replaceChildren();
    data.months.forEach(function (month) {
      if (month.lines.length) eventBlock(box, "Folder " + month.folder + ", " + month.file, month.lines);
    });
    data.logs.forEach(function (log) {
      eventBlock(box, "LastEvent.Txt of folder " + log.folders.join(", "), log.lines);
    });
  }

  function refreshStatus() {
    getJson("/api/units").then(function (data) {
      var box = document.getElementById("folders");
      box.replaceChildren.apply(box, data.folders.map(folderTable));
      stamp();
    }).catch(function (error) { document.getElementById("updated").textContent = String(error); });
    getJson("/api/events").then(showEvents).catch(function () {});
  }

  function statusPage() {
    refreshStatus();
    setInterval(refreshStatus, REFRESH_MS);
  }

  // ---- a unit's page ----

  var charts = {};

  function drawChart(id, labels, sets) {
    if (typeof Chart === "undefined") return;
    var data = {
      labels: labels,
      datasets: sets.map(function (set) {
        return { label: set[0], data: set[1], borderColor: set[2], backgroundColor: set[2], borderWidth: 1.5, pointRadius: 0, tension: 0.1 };
      })
    };
    if (charts[id]) {
      charts[id].data = data;
      charts[id].update();
      return;
    }
    charts[id] = new Chart(document.getElementById(id), {
      type: "line",
      data: data,
      options: { animation: false, maintainAspectRatio: false, interaction: { mode: "index", intersect: false },
                 scales: { x: { ticks: { maxTicksLimit: 8, maxRotation: 0,
                                         callback: function (value) { return this.getLabelForValue(value).slice(0, 5); } } } } }
    });
  }

  function showDay(base, day) {
    getJson(base + "/days/" + day).then(function (m) {
      var note = m.lines + " lines" + (m.lines > m.time.length ? ", " + m.time.length + " shown" : "");
      document.getElementById("day-note").textContent = note;
      drawChart("chart-voltage", m.time, [["input", m.input_voltage, "#1f6fb2"], ["output", m.output_voltage, "#2f9e44"]]);
      drawChart("chart-percent", m.time, [["load", m.output_load, "#b36b00"], ["charge", m.battery_charge, "#6741d9"]]);
      drawChart("chart-temperature", m.time, [["battery", m.battery_temperature, "#c92a2a"]]);
      drawChart("chart-frequency", m.time, [["input", m.input_frequency, "#0b7285"]]);
      document.body.dataset.chartDay = day;
    });
  }

  function showUnitNow(folder, index) {
    getJson("/api/units").then(function (data) {
      var box = document.getElementById("unit-now");
      box.replaceChildren();
      data.folders.forEach(function (f) {
        if (f.folder !== folder) return;
        f.units.forEach(function (unit) {
          if (String(unit.index) !== index) return;
          var copy = { folder: f.folder, up: f.up, error: f.error, units: [unit] };
          var table = folderTable(copy);
          table.removeChild(table.firstChild);
          box.appendChild(table);
        });
      });
      stamp();
    });
  }

  function unitPage() {
    var folder = document.body.dataset.folder;
    var index = document.body.dataset.index;
    var base = "/api/units/" + encodeURIComponent(folder) + "/" + index;
    var select = document.getElementById("day");
    getJson(base + "/days").then(function (data) {
      if (data.days.length === 0) {
        select.appendChild(element("option", "no stored days"));
        select.disabled = true;
        document.getElementById("day-note").textContent = "recording is off for this unit ([Record] Enable=1 in its KESTRA.ini)";
        return;
      }
      data.days.slice().reverse().forEach(function (day) {
        var option = element("option", day.slice(0, 4) + "-" + day.slice(4, 6) + "-" + day.slice(6));
        option.value = day;
        select.appendChild(option);
      });
      select.addEventListener("change", function () { showDay(base, select.value); });
      showDay(base, select.value);
    });
    showUnitNow(folder, index);
    setInterval(function () { showUnitNow(folder, index); }, REFRESH_MS);
  }

  return { statusPage: statusPage, unitPage: unitPage };
})();

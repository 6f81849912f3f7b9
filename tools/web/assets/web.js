// The status page and the unit pages of kestra-web. The unit tables come
// from the server, which escapes every text of the agent's files in them;
// the script puts other texts into the page as text (textContent), never as
// markup.
"use strict";
var kestra = (function () {
  var REFRESH_MS = 5000;

  function element(tag, text, className) {
    var node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = String(text);
    if (className) node.className = className;
    return node;
  }

  function get(url) {
    return fetch(url, { cache: "no-store" }).then(function (reply) {
      if (!reply.ok) throw new Error(url + ": " + reply.status);
      return reply;
    });
  }

  function getJson(url) {
    return get(url).then(function (reply) { return reply.json(); });
  }

  // Swaps in the server's newest rendering of a page part.
  function refreshPart(url, id) {
    return get(url).then(function (reply) { return reply.text(); }).then(function (html) {
      document.getElementById(id).innerHTML = html;
      stamp();
    }).catch(function (error) { document.getElementById("updated").textContent = String(error); });
  }

  function stamp() {
    document.getElementById("updated").textContent = "updated " + new Date().toLocaleTimeString();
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

  function refreshEvents() {
    getJson("/api/events").then(showEvents).catch(function () {});
  }

  // The tables came with the page: only the events are fetched at once.
  function statusPage() {
    refreshEvents();
    setInterval(function () { refreshPart("/fragments/units", "folders"); refreshEvents(); }, REFRESH_MS);
  }

  // ---- a unit's page ----

  var charts = {};

  // Time labels as hh:mm, or hh:mm:ss when two neighbouring points would
  // read alike at hh:mm (a day of a few minutes). Chart.js gives every point
  // here, then leaves out as many labels as their width needs.
  function timeTick(value, index, ticks) {
    var scale = this;
    var minute = function (tick) { return scale.getLabelForValue(tick.value).slice(0, 5); };
    for (var i = 1; i < ticks.length; i++) {
      if (minute(ticks[i]) === minute(ticks[i - 1])) return scale.getLabelForValue(value);
    }
    return minute(ticks[index]);
  }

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
                 scales: { x: { ticks: { maxRotation: 0, autoSkipPadding: 12, callback: timeTick } } } }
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
    setInterval(function () { refreshPart("/fragments/units/" + encodeURIComponent(folder) + "/" + index, "unit-now"); },
                REFRESH_MS);
  }

  return { statusPage: statusPage, unitPage: unitPage };
})();

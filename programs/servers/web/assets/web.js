// The status page and the unit pages of kestra-web. The summary, unit and
// event tables come from the server, which escapes every text of the agent's
// files in them (and gives each row its states in data-states);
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

  // Calls `then` once the page's next frame is drawn.
  function afterDrawn(then) {
    requestAnimationFrame(function () { requestAnimationFrame(then); });
  }

  // Swaps in the server's newest rendering of a page part, then calls
  // `swapped`; the milliseconds from asking to drawn go to the body's
  // data-refresh-ms.
  function refreshPart(url, id, swapped) {
    var asked = performance.now();
    return get(url).then(function (reply) { return reply.text(); }).then(function (html) {
      document.getElementById(id).innerHTML = html;
      if (swapped) swapped();
      stamp();
      afterDrawn(function () { document.body.dataset.refreshMs = Math.round(performance.now() - asked); });
    }).catch(function (error) { document.getElementById("updated").textContent = String(error); });
  }

  function twoDigits(number) {
    return (number < 10 ? "0" : "") + number;
  }

  // hh:mm:ss on the 24-hour clock of the tables' times, whatever the browser's locale.
  function stamp() {
    var now = new Date();
    document.getElementById("updated").textContent =
      "updated " + [now.getHours(), now.getMinutes(), now.getSeconds()].map(twoDigits).join(":");
  }

  // ---- the status page: summary, filter and folders ----

  var stateFilter, textFilter;
  var openByReader = {};  // folder name: open or closed by a click, overriding the server's choice

  function rowShown(row, state, text) {
    var states = row.dataset.states.split(" ");
    if (state === "trouble" && states[0] === "fine") return false;
    if (state !== "" && state !== "trouble" && states.indexOf(state) < 0) return false;
    if (text === "") return true;
    return (row.cells[1].textContent + " " + row.cells[2].textContent).toLowerCase().indexOf(text) >= 0;
  }

  // A folding part's key for the reader's choices: a folder, or its fine units.
  function partKey(part) {
    return part.classList.contains("fine") ? part.closest("details.folder").dataset.folder + "/fine" : part.dataset.folder;
  }

  // Open while the filter shows rows in it; else as the reader or the server left it.
  function fold(part, shown, filtering) {
    var key = partKey(part);
    part.open = filtering ? shown > 0 : (key in openByReader ? openByReader[key] : part.dataset.openByServer === "1");
  }

  // Rows and folders as the filter says: a folder (or its fine units) with
  // matching rows open, a folder without hidden. Without a filter every
  // folder is shown, open or closed as the server chose (a folder in trouble
  // open, its fine units folded) or the reader clicked.
  function applyView() {
    var state = stateFilter.value;
    var text = textFilter.value.trim().toLowerCase();
    var filtering = state !== "" || text !== "";
    var shown = 0, total = 0;
    document.querySelectorAll("#folders details.folder").forEach(function (folder) {
      var matching = 0;
      var rows = folder.querySelectorAll("tbody tr");
      rows.forEach(function (row) {
        var show = rowShown(row, state, text);
        row.hidden = !show;
        if (show) matching++;
      });
      total += rows.length;
      shown += matching;
      folder.querySelectorAll("details.fine").forEach(function (fine) {
        fold(fine, fine.querySelectorAll("tbody tr:not([hidden])").length, filtering);
      });
      folder.hidden = filtering && matching === 0;
      fold(folder, matching, filtering);
    });
    document.getElementById("filter-note").textContent = filtering ? shown + " of " + total + " units" : "";
  }

  // The server opens a folder in trouble; remembered before the view changes it.
  function noteServerChoices() {
    document.querySelectorAll("#folders details").forEach(function (part) {
      part.dataset.openByServer = part.open ? "1" : "0";
    });
  }

  // The states to filter by: those the summary counts, by its headings.
  function fillStateChoices() {
    document.querySelectorAll("#folders .summary th[data-state]").forEach(function (heading) {
      var option = element("option", heading.textContent.toLowerCase());
      option.value = heading.dataset.state;
      stateFilter.appendChild(option);
    });
  }

  function onClick(event) {
    var count = event.target.closest(".summary td.count");
    if (count) {
      stateFilter.value = count.dataset.state;
      textFilter.value = "";
      applyView();
      return;
    }
    var heading = event.target.closest("details > summary");
    if (heading) openByReader[partKey(heading.parentNode)] = !heading.parentNode.open;
  }

  function swapped() {
    noteServerChoices();
    applyView();
  }

  // The summary, tables and events came with the page; the script adds the
  // filter, and refreshes them.
  function statusPage() {
    stateFilter = document.getElementById("filter-state");
    textFilter = document.getElementById("filter-text");
    document.body.classList.add("js");
    fillStateChoices();
    stateFilter.addEventListener("change", applyView);
    textFilter.addEventListener("input", applyView);
    document.getElementById("filter").addEventListener("submit", function (event) { event.preventDefault(); });
    document.getElementById("filter").hidden = false;
    document.getElementById("folders").addEventListener("click", onClick);
    swapped();
    afterDrawn(function () { document.body.dataset.drawnMs = Math.round(performance.now()); });
    setInterval(function () {
      refreshPart("/fragments/units", "folders", swapped);
      refreshPart("/fragments/events", "events");
    }, REFRESH_MS);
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

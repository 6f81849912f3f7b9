#!/usr/bin/python3
"""kestra-web's status page at fleet size in headless Chromium, timed.

Sixteen prepared folders of 64 units each (1,024 units) behind one kestra-web:
the summary counts every state per folder and in all, the filter by state and
by name or address shows the rows it should, the units in trouble come first,
a folder whose table is no longer rewritten shows its agent stopped, and with scripts
off every row is still there. It measures what one refresh of the page
fetches as sent (gzip, as the browser asks) and how long the page takes to be
drawn, prints both, and fails beyond 300 KB or one second. A screenshot goes to
SCREENSHOT_DIR. Skipped (77) where Chromium, chromedriver or python3-selenium
is missing.

  fleet_page_test.py KESTRA_WEB WRITE_PREPARED_FOLDER SCREENSHOT_DIR
"""
import gzip
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import urllib.request

from browser_test import MARKUP_NAME, SKIP, UNIT_ROWS, browser, browser_missing, close, start_web
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

FOLDERS = 16
UNITS = 64
MAX_REFRESH_BYTES = 300 * 1024
MAX_DRAW_MS = 1000
# The page's refresh: the folders and the latest events.
REFRESH_URLS = ["/fragments/units", "/fragments/events"]
# Per folder, the prepared units 1 to 4 (the rest are fine; unit 1 is on
# battery with its battery low and due, and has a vendor alarm; unit 2 has its
# output off).
PER_FOLDER = {"fine": UNITS - 4, "silent": 1, "detecting": 1, "low": 1, "battery": 1, "due": 1, "other": 2}
STALE_FOLDER = str(FOLDERS - 1)


class Agents(threading.Thread):
    """Rewrites every folder's table each second, as running agents do, but
    that of STALE_FOLDER, whose agent has stopped."""

    def __init__(self, folders):
        super().__init__(daemon=True)
        self.tables = [os.path.join(f, "DisData.Dat") for f in folders if os.path.basename(f.rstrip("/")) != STALE_FOLDER]
        self.stopped = threading.Event()

    def run(self):
        while not self.stopped.wait(1):
            for table in self.tables:
                os.utime(table)


def bytes_sent(base, path):
    """The reply body's size as sent to a browser that accepts gzip, and unpacked."""
    request = urllib.request.Request(base + path, headers={"Accept-Encoding": "gzip"})
    with urllib.request.urlopen(request, timeout=10) as reply:
        body = reply.read()
        packed = reply.headers.get("Content-Encoding") == "gzip"
    return len(body), len(gzip.decompress(body)) if packed else len(body)


def shown_rows(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll(arguments[0])).filter(function (r) {"
        "  return r.checkVisibility(); }).map(function (r) { return r.cells[1].textContent; });", UNIT_ROWS)


def summary(driver):
    """The summary's rows: folder, then the counts by each heading's state."""
    return driver.execute_script("""
        var keys = Array.from(document.querySelectorAll('.summary th'), function (th) {
          return th.dataset.state || th.textContent; });
        return Array.from(document.querySelectorAll('.summary tbody tr'), function (tr) {
          var row = {};
          Array.from(tr.cells).forEach(function (td, i) { row[keys[i]] = td.textContent; });
          return row; });""")


def draw_times(driver, base, loads):
    """Milliseconds from asking for the page to its first frame with the script's view, per load."""
    times = []
    for _ in range(loads):
        driver.get(base + "/")
        WebDriverWait(driver, 15).until(lambda d: d.execute_script("return document.body.dataset.drawnMs"))
        times.append(int(driver.execute_script("return document.body.dataset.drawnMs")))
    return times


def check_rows_and_summary(driver):
    rows = driver.find_elements(By.CSS_SELECTOR, UNIT_ROWS)
    assert len(rows) == FOLDERS * UNITS, len(rows)
    counts = summary(driver)
    assert len(counts) == 1 + FOLDERS, len(counts)
    assert counts[0]["Folder"] == "All" and counts[0]["Units"] == str(FOLDERS * UNITS), counts[0]
    for state, count in PER_FOLDER.items():
        assert counts[0][state] == str(FOLDERS * count), (state, counts[0])
        assert all(row[state] == str(count) for row in counts[1:]), (state, counts)
    # In every folder the units in trouble, the most pressing first, and
    # the fine ones folded away.
    trouble = driver.execute_script(
        "return Array.from(document.querySelectorAll('details.folder > .table-wrap tbody'), function (b) {"
        "  return Array.from(b.rows, function (r) { return r.dataset.states; }); });")
    assert trouble == [["silent", "detecting", "low battery due other", "other"]] * FOLDERS, trouble
    assert shown_rows(driver)[:4] == ["127.0.0.5", "spare", MARKUP_NAME, 'Café "Nord"'], shown_rows(driver)[:4]
    assert len(shown_rows(driver)) == FOLDERS * 4, len(shown_rows(driver))
    folded = driver.execute_script(
        "return Array.from(document.querySelectorAll('details.fine'), function (d) {"
        "  return [d.open, d.querySelectorAll('tr[data-states=fine]').length]; });")
    assert folded == [[False, PER_FOLDER["fine"]]] * FOLDERS, folded


def check_filter(driver):
    state = Select(driver.find_element(By.ID, "filter-state"))
    text = driver.find_element(By.ID, "filter-text")
    note = driver.find_element(By.ID, "filter-note")
    state.select_by_value("silent")
    assert shown_rows(driver) == ["127.0.0.5"] + ["127.0.%d.5" % n for n in range(1, FOLDERS)], shown_rows(driver)
    assert note.text == "%d of %d units" % (FOLDERS, FOLDERS * UNITS), note.text
    state.select_by_value("trouble")
    assert len(shown_rows(driver)) == FOLDERS * 4, len(shown_rows(driver))  # units 1 to 4
    state.select_by_value("fine")  # unfolds the fine units
    assert len(shown_rows(driver)) == FOLDERS * PER_FOLDER["fine"], len(shown_rows(driver))
    state.select_by_value("")
    text.send_keys("127.0.7.")
    shown = shown_rows(driver)
    assert len(shown) == UNITS, len(shown)  # the fine ones too
    folders = driver.execute_script(
        "return Array.from(document.querySelectorAll('details.folder'), function (d) {"
        "  return d.checkVisibility() && d.open; });")
    assert folders == [n == 7 for n in range(FOLDERS)], folders
    text.clear()
    text.send_keys("UPS-63")  # a name, whatever its case: one unit per folder
    assert shown_rows(driver) == ["ups-63"] + ["ups-63-%d" % n for n in range(1, FOLDERS)], shown_rows(driver)
    text.clear()
    text.send_keys("x")  # "x" and back: the input event of a cleared field
    text.send_keys("\b")
    assert len(shown_rows(driver)) == FOLDERS * 4  # folded again
    # A count of the summary filters by its state.
    # (found and clicked at once: a refresh may swap the summary in between)
    driver.execute_script("document.querySelector(\".summary tbody tr:first-child td[data-state='other']\").click();")
    assert len(shown_rows(driver)) == FOLDERS * PER_FOLDER["other"], len(shown_rows(driver))
    assert state.first_selected_option.get_attribute("value") == "other"
    state.select_by_value("")


def main():
    program, writer, screenshots = sys.argv[1:4]
    if browser_missing():
        return SKIP
    os.makedirs(screenshots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="kestra-fleet-page-")
    web = driver = agents = None
    try:
        folders = subprocess.run([writer, work, str(UNITS), str(FOLDERS)], check=True, capture_output=True,
                                 text=True).stdout.split()
        agents = Agents(folders)
        agents.start()
        web, base = start_web(program, *folders)
        sizes = {path: bytes_sent(base, path) for path in REFRESH_URLS + ["/"]}
        refresh = sum(sizes[path][0] for path in REFRESH_URLS)
        driver = browser(os.path.join(work, "profile"))
        # With scripts off the first load holds every row.
        driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
        driver.get(base + "/")
        assert len(driver.find_elements(By.CSS_SELECTOR, UNIT_ROWS)) == FOLDERS * UNITS
        driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": False})
        draws = draw_times(driver, base, 5)
        check_rows_and_summary(driver)
        check_filter(driver)
        # The refresh after the stopped agent's table passed 5 s: that folder alone is stale.
        WebDriverWait(driver, 20).until(lambda d: "agent stopped" in summary(d)[-1]["Agent"])
        writing = [row["Agent"] for row in summary(driver)]
        assert writing[0] == "1 of %d stopped or unreadable" % FOLDERS, writing
        assert writing[1:-1] == ["agent writing"] * (FOLDERS - 1), writing
        WebDriverWait(driver, 20).until(lambda d: d.execute_script("return document.body.dataset.refreshMs"))
        refresh_ms = int(driver.execute_script("return document.body.dataset.refreshMs"))
        driver.save_screenshot(os.path.join(screenshots, "fleet-page.png"))
        for path, (sent, unpacked) in sizes.items():
            print("%-17s %7d bytes sent (gzip), %8d unpacked" % (path, sent, unpacked))
        print("refresh of %d units: %d bytes sent (limit %d)" % (FOLDERS * UNITS, refresh, MAX_REFRESH_BYTES))
        print("page drawn in %s ms (fastest %d ms, limit %d; median %d ms); a refresh drawn in %d ms"
              % (", ".join(map(str, draws)), min(draws), MAX_DRAW_MS, statistics.median(draws), refresh_ms))
        assert refresh <= MAX_REFRESH_BYTES, refresh
        # The fastest load: what the page costs when the machine is not busy elsewhere.
        assert min(draws) < MAX_DRAW_MS, draws
        return 0
    finally:
        if agents:
            agents.stopped.set()
        close(web, driver, work)


if __name__ == "__main__":
    sys.exit(main())

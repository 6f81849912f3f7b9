#!/usr/bin/python3
"""kestra-web in a real browser (headless Chromium through chromedriver).

The status page lists every unit of the prepared folder with its values, in
its first load already (before any script runs) and within a window of 1280
pixels, the only folder's fine unit unfolded, and each event once, with its
date and time, also without scripts; its refresh stamps the time on the
24-hour clock and says whether the agent is writing; a unit's page draws its charts from a daily measurement file, with
time labels that never repeat; and a name with markup shows as text. Screenshots go to SCREENSHOT_DIR for people to look at.
Skipped (77) where Chromium, chromedriver or python3-selenium is missing.

  browser_test.py KESTRA_WEB WRITE_PREPARED_FOLDER SCREENSHOT_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
MARKUP_NAME = '<script>alert("x")</script>'
UNIT_ROWS = "details.folder tbody tr"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("python3-selenium is not installed: skipped")
    sys.exit(SKIP)


def start_web(program, *folders):
    """Starts kestra-web on a free loopback port; returns it and its address."""
    web = subprocess.Popen([program, "--listen", "127.0.0.1:0", *folders], stdout=subprocess.PIPE, text=True)
    line = web.stdout.readline()  # "kestra-web: serving 1 folder(s) at http://127.0.0.1:PORT/"
    if "http://127.0.0.1:" not in line:
        web.kill()
        raise RuntimeError("kestra-web did not start: " + line)
    return web, line.strip().split(" at ")[1].rstrip("/")


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    # The network is closed and only loopback may be reached: no first-run,
    # sync, update or other background requests, no proxy.
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--no-proxy-server", "--disable-dev-shm-usage", "--window-size=1280,900",
                 "--user-data-dir=" + profile]:
        options.add_argument(flag)
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def short_day(folder):
    """A day of three minutes for unit 4 (spare): a line every 4 seconds from 13:02."""
    os.makedirs(os.path.join(folder, "127.0.0.6", "5"))
    with open(os.path.join(folder, "127.0.0.6", "5", "20260502.CSV"), "w", newline="") as day:
        day.write("Time,Input voltage (V),Output voltage (V),Input frequency (Hz),Output load (%),"
                  "Battery charge (%),Battery temperature (C)\r\n")
        for second in range(0, 180, 4):
            day.write("13:%02d:%02d,230,229,50,35,100,27\r\n" % (2 + second // 60, second % 60))


def time_labels(driver):
    return driver.execute_script(
        "return Chart.getChart('chart-voltage').scales.x.ticks.map(function (t) { return t.label; })")


def shown_events(driver):
    return [row.text for row in driver.find_elements(By.CSS_SELECTOR, "#events tbody tr")]


def check_status_page(driver, base, screenshots):
    # The first load holds the tables and the events: with scripts off every
    # unit and every event is there, each event once, newest first.
    driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
    driver.get(base + "/")
    assert len(driver.find_elements(By.CSS_SELECTOR, UNIT_ROWS)) == 5
    events = shown_events(driver)
    assert events == ["2026-05-01 11:59:00 %s Battery low" % MARKUP_NAME,
                      "2026-05-01 11:58:00 %s Power failure: UPS running on battery" % MARKUP_NAME,
                      "2026-05-01 09:00:00 UPS-A Communication restored",
                      "2026-04-30 18:00:00 UPS-A Utility power restored"], events
    driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": False})
    driver.get(base + "/")
    wait = WebDriverWait(driver, 15)
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, UNIT_ROWS)) == 5)
    # A site of one folder shows every unit: the fine one is not folded away.
    folding = driver.execute_script(
        "var fine = document.querySelector('details.fine');"
        "return [document.querySelector('details.folder').open, fine.open, fine.querySelector('summary').textContent];")
    assert folding == [True, True, "1 fine unit"], folding
    # Every cell's shown text at once, as a refresh may swap the rows.
    rows = driver.execute_script(
        "return Array.from(document.querySelectorAll(arguments[0]), function (row) {"
        "  return Array.from(row.cells, function (cell) { return cell.innerText; }); });", UNIT_ROWS)
    names = [row[1] for row in rows]
    # The units in trouble first, the most pressing first.
    assert names == ["127.0.0.5", "spare", MARKUP_NAME, 'Café "Nord"', "UPS-A"], names
    # In V, Out V, load, charge, runtime of the fine unit; the badges of the others.
    assert rows[4][5:12] == ["231", "230", "50", "50", "35", "100", "45:00"], rows[4]
    assert rows[2][4] == "on battery, battery low, self-test, alarm 4", rows[2]
    assert rows[3][4] == "on bypass, output off", rows[3]
    assert rows[0][4] == "communication lost", rows[0]
    assert rows[1][4] == "not yet heard", rows[1]
    # The markup stayed text: no script element of its own, no alert.
    assert driver.execute_script("return document.querySelectorAll('tbody script').length") == 0
    # Every column within the window of 1280 pixels: nothing to scroll sideways.
    for wide, room in driver.execute_script(
            "return Array.from(document.querySelectorAll('.table-wrap'), function (box) {"
            "  return [box.scrollWidth, box.clientWidth]; });"):
        assert wide <= room, (wide, room)
    # After a refresh: the events once still, the time it was made on the
    # 24-hour clock of the tables, the agent in words.
    wait.until(lambda d: re.fullmatch(r"updated \d\d:\d\d:\d\d", d.find_element(By.ID, "updated").text))
    assert shown_events(driver) == events, shown_events(driver)
    agent = driver.execute_script("return document.querySelector('.summary tbody tr:last-child').lastChild.innerText")
    assert re.fullmatch(r"agent (writing|stopped \d+ s ago)", agent), agent
    driver.save_screenshot(os.path.join(screenshots, "status-page.png"))
    driver.set_window_size(390, 844)  # a phone
    driver.save_screenshot(os.path.join(screenshots, "status-page-phone.png"))
    driver.set_window_size(1280, 900)


def check_unit_page(driver, base, screenshots):
    driver.get(base + "/units/0/0")
    wait = WebDriverWait(driver, 15)
    wait.until(lambda d: d.execute_script("return document.body.dataset.chartDay") == "20260501")
    points = driver.execute_script(
        "return Chart.getChart('chart-voltage').data.datasets.map(function (s) { return s.data.length; })")
    assert points == [144, 144], points
    days = [o.get_attribute("value") for o in driver.find_elements(By.CSS_SELECTOR, "#day option")]
    assert days == ["20260501", "20260430"], days
    # The canvas holds a drawing: not every pixel is the same.
    drawn = driver.execute_script(
        "var c = document.getElementById('chart-voltage');"
        "var p = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        "for (var i = 4; i < p.length; i += 4) if (p[i + 3] !== p[3]) return true; return false;")
    assert drawn, "the voltage chart is blank"
    labels = time_labels(driver)
    assert all(len(label) == 5 for label in labels), labels  # hh:mm over a whole day
    assert all(a != b for a, b in zip(labels, labels[1:])), labels
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#unit-now tbody tr")) == 1)
    driver.save_screenshot(os.path.join(screenshots, "unit-page.png"))
    driver.get(base + "/units/0/1")
    wait.until(lambda d: d.find_element(By.ID, "unit-name").text == MARKUP_NAME)
    assert driver.title == MARKUP_NAME + ": kestra", driver.title
    assert "no stored days" in driver.find_element(By.ID, "day").text
    # Three minutes of a day: labels with seconds, none twice in a row.
    driver.get(base + "/units/0/4")
    wait.until(lambda d: d.execute_script("return document.body.dataset.chartDay") == "20260502")
    labels = time_labels(driver)
    assert len(labels) >= 3 and all(len(label) == 8 for label in labels), labels
    assert all(a != b for a, b in zip(labels, labels[1:])), labels


def browser_missing():
    """Says so and returns True when Chromium or chromedriver is not installed."""
    for needed in (CHROMIUM, CHROMEDRIVER):
        if not os.path.exists(needed):
            print(needed + " is not installed (Debian chromium, chromium-driver): skipped")
            return True
    return False


def close(web, driver, work):
    """Ends what a test started, as far as it got."""
    if driver:
        driver.quit()
    if web:
        web.terminate()
        web.wait(5)
    shutil.rmtree(work, ignore_errors=True)


def main():
    program, writer, screenshots = sys.argv[1:4]
    if browser_missing():
        return SKIP
    os.makedirs(screenshots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="kestra-browser-")
    web = driver = None
    try:
        folder = subprocess.run([writer, work], check=True, capture_output=True, text=True).stdout.strip()
        short_day(folder)
        web, base = start_web(program, folder)
        driver = browser(os.path.join(work, "profile"))
        check_status_page(driver, base, screenshots)
        check_unit_page(driver, base, screenshots)
        print("screenshots in " + screenshots)
        return 0
    finally:
        close(web, driver, work)


if __name__ == "__main__":
    sys.exit(main())

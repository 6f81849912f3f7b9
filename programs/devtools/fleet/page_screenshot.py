#!/usr/bin/python3
"""Saves a screenshot of a running kestra-web's status page (the fleet's,
say) from headless Chromium, with the page's drawing time and the bytes it
fetched as the browser reports them.

  page_screenshot.py URL OUTPUT.png [WIDTH HEIGHT]
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "programs", "servers", "web"))
from browser_test import browser  # noqa: E402 (the same headless, loopback-only Chromium)


def main():
    url, output = sys.argv[1:3]
    width, height = (int(value) for value in sys.argv[3:5]) if len(sys.argv) > 4 else (1280, 1600)
    with tempfile.TemporaryDirectory() as profile:
        driver = browser(profile)
        try:
            driver.set_window_size(width, height)
            started = time.monotonic()
            driver.get(url)
            time.sleep(3)  # the first refresh of the page's data
            timing = driver.execute_script(
                "const n = performance.getEntriesByType('navigation')[0];"
                "const r = performance.getEntriesByType('resource');"
                "return [n.loadEventEnd, r.map(e => [e.name, e.transferSize, e.decodedBodySize])];")
            driver.save_screenshot(output)
        finally:
            driver.quit()
    print("page loaded in %.0f ms (%.1f s with the wait); fetched:" % (timing[0], time.monotonic() - started))
    for name, sent, body in timing[1]:
        print("  %s: %d bytes sent, %d bytes decoded" % (name, sent, body))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""kestra-web while another program holds a folder's table locked, timed.

Usage: web_locked_table.py KESTRA_WEB WRITE_PREPARED_FOLDER [--seconds 20] [--folders 1] [--unlocked]

Starts kestra-web on prepared folders of 64 units each, lets it read them,
then takes folder 0's status table (DisData.Dat) with an exclusive flock, as
an agent does while it writes it, and keeps it for the whole run. Meanwhile
one keep-alive client asks, in turn and as fast as it is answered, for every
kind of reply: the status page and its fragments, the API, the metrics and a
unit's page. Prints each path's latencies and what the page says of the
locked folder; exits 1 when a request took 50 ms or more, or failed.
--unlocked leaves the table free, for the same figures without the lock.
"""
import argparse
import fcntl
import http.client
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

LIMIT_S = 0.050
PATHS = ["/", "/fragments/units", "/fragments/events", "/api/units", "/api/events", "/metrics",
         "/units/0/0", "/fragments/units/0/0", "/api/units/0/0/days"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kestra_web")
    parser.add_argument("write_prepared_folder")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--folders", type=int, default=1)
    parser.add_argument("--unlocked", action="store_true")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as root:
        folders = subprocess.check_output([arguments.write_prepared_folder, root, "64", str(arguments.folders)],
                                          text=True).split()
        web = subprocess.Popen([arguments.kestra_web, "--listen", "127.0.0.1:0", *folders],
                               stdout=subprocess.PIPE, text=True)
        try:
            line = web.stdout.readline()
            if "serving" not in line:
                print("kestra-web did not start", file=sys.stderr)
                return 1
            port = int(line.rsplit(":", 1)[1].strip("/\n"))
            time.sleep(1.5)  # a reading of every folder, the table free
            with open(os.path.join(folders[0], "DisData.Dat"), "rb") as table:
                if not arguments.unlocked:
                    fcntl.flock(table, fcntl.LOCK_EX)
                return measure(port, arguments)
        finally:
            web.terminate()
            web.wait()


def measure(port, arguments):
    client = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    latencies = {path: [] for path in PATHS}
    failures = []
    end = time.monotonic() + arguments.seconds
    while time.monotonic() < end:
        for path in PATHS:
            started = time.monotonic()
            try:
                client.request("GET", path)
                reply = client.getresponse()
                body = reply.read()
                latencies[path].append(time.monotonic() - started)
                if reply.status != 200:
                    failures.append(f"{path}: {reply.status}")
            except (OSError, http.client.HTTPException) as error:
                failures.append(f"{path}: {error}")
                client.close()
    client.request("GET", "/api/units")
    locked = json.loads(client.getresponse().read())["folders"][0]
    held = "left free" if arguments.unlocked else "held locked"
    print(f"kestra-web on {arguments.folders} folder(s) of 64 units, folder 0's table {held} "
          f"for {arguments.seconds:.0f} s, one client asking in turn:")
    for path, times in latencies.items():
        if times:
            print(f"  {path:24} {len(times):5} requests, median {statistics.median(times) * 1000:6.1f} ms, "
                  f"max {max(times) * 1000:6.1f} ms")
    print(f"  folder 0 at the end: up {locked['up']}, cause {locked['cause']}, {len(locked['units'])} units, "
          f"table age {locked['table_age_seconds']} s, stale {locked['stale']}")
    print(f"  failed: {len(failures)} {failures[:3]}")
    slowest = max((max(times) for times in latencies.values() if times), default=None)
    ok = slowest is not None and slowest < LIMIT_S and not failures
    print("  goal (every request under 50 ms):", "met" if ok else "MISSED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

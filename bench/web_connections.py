#!/usr/bin/env python3
"""kestra-web under held connections, timed.

Usage: web_connections.py KESTRA_WEB WRITE_PREPARED_FOLDER [--seconds 60] [--connections 1000]

Starts kestra-web on a prepared folder of 64 units, then for the given time
holds the connections open from 127.0.1.x (half of them silent, half of them
having sent part of a request head, and opened again whenever the server
closes them), keeps a page open as a browser does (127.0.2.1, one keep-alive
connection fetching the page's refresh every 5 s), and scrapes /metrics as
Prometheus does (127.0.0.1, one keep-alive connection, gzip) twice a second.
Prints the scrapes' latencies and kestra-web's resident memory; exits 1 when
a scrape took 100 ms or more, failed, or memory reached 32 MiB.
"""
import argparse
import http.client
import os
import resource
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SCRAPE_LIMIT_S = 0.100
MEMORY_LIMIT_KIB = 32 * 1024
PER_ADDRESS = 50  # below kestra-web's cap of 64 per address
HALF_HEAD = b"GET /metrics HTTP/1.1\r\nHost: kestra\r\nUser-Agent: half-open\r\n"


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def open_sockets(pid):
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except OSError:
            pass
    return count


class HeldConnections:
    """Connections from 127.0.1.x, opened again when the server closes them."""

    def __init__(self, port, count):
        self.port = port
        self.count = count
        self.sockets = [None] * count
        self.reopened = 0
        self.refused = 0

    def source(self, i):
        return f"127.0.1.{1 + i // PER_ADDRESS}"

    def open(self, i):
        s = socket.socket()
        s.bind((self.source(i), 0))
        try:
            s.connect(("127.0.0.1", self.port))
            if i % 2:
                s.sendall(HALF_HEAD)
        except OSError:
            self.refused += 1
            s.close()
            s = None
        self.sockets[i] = s

    def open_all(self):
        for i in range(self.count):
            self.open(i)

    def reopen_closed(self):
        """Opens again each connection the server closed (its idle timeout) or refused."""
        for i, s in enumerate(self.sockets):
            if s is None:
                self.open(i)
                continue
            s.setblocking(False)
            try:
                closed = s.recv(4096) == b""
            except BlockingIOError:
                closed = False
            except OSError:
                closed = True
            s.setblocking(True)
            if closed:
                s.close()
                self.reopened += 1
                self.open(i)

    def open_count(self):
        return sum(s is not None for s in self.sockets)


def keep_page_open(port, stop, failures):
    """The status page's refresh in a browser: one keep-alive connection."""
    page = http.client.HTTPConnection("127.0.0.1", port, timeout=5, source_address=("127.0.2.1", 0))
    headers = {"Accept-Encoding": "gzip, deflate, br", "User-Agent": "page"}
    paths = ["/", "/static/web.js", "/static/web.css"]
    while not stop.is_set():
        for path in paths:
            try:
                page.request("GET", path, headers=headers)
                reply = page.getresponse()
                reply.read()
                if reply.status != 200:
                    failures.append(f"{path}: {reply.status}")
            except (OSError, http.client.HTTPException) as error:
                failures.append(f"{path}: {error}")
                page.close()
        paths = ["/fragments/units", "/api/events"]
        stop.wait(5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kestra_web")
    parser.add_argument("write_prepared_folder")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--connections", type=int, default=1000)
    arguments = parser.parse_args()

    # Room for the held connections on both sides; kestra-web inherits it.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = 2 * arguments.connections + 512
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))

    with tempfile.TemporaryDirectory() as root:
        folder = subprocess.check_output([arguments.write_prepared_folder, root, "64"], text=True).strip()
        log_path = os.path.join(root, "web.log")
        with open(log_path, "w") as log:
            web = subprocess.Popen([arguments.kestra_web, "--listen", "127.0.0.1:0", folder],
                                   stdout=subprocess.PIPE, stderr=log, text=True)
        try:
            return measure(web, arguments)
        finally:
            web.terminate()
            web.wait()
            with open(log_path) as log:
                print("  kestra-web's log:", "".join("\n    " + line.rstrip() for line in log) or "empty")


def measure(web, arguments):
    line = web.stdout.readline()
    if "serving" not in line:
        print("kestra-web did not start", file=sys.stderr)
        return 1
    port = int(line.rsplit(":", 1)[1].strip("/\n"))
    held = HeldConnections(port, arguments.connections)
    held.open_all()
    stop = threading.Event()
    page_failures = []
    page = threading.Thread(target=keep_page_open, args=(port, stop, page_failures))
    page.start()

    scraper = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    headers = {"Accept-Encoding": "gzip", "Accept": "text/plain;version=0.0.4", "User-Agent": "scraper"}
    latencies, failures, memory, sockets = [], [], [], []
    slowest = []  # (latency, second of the run)
    begin = time.monotonic()
    end = begin + arguments.seconds
    next_scrape = time.monotonic()
    while time.monotonic() < end:
        started = time.monotonic()
        try:
            scraper.request("GET", "/metrics", headers=headers)
            reply = scraper.getresponse()
            body = reply.read()
            latencies.append(time.monotonic() - started)
            slowest = sorted(slowest + [(latencies[-1], started - begin)], reverse=True)[:3]
            if reply.status != 200 or not body:
                failures.append(f"status {reply.status}")
        except (OSError, http.client.HTTPException) as error:
            failures.append(str(error))
            scraper.close()
        memory.append(status_kib(web.pid, "VmRSS"))
        sockets.append(open_sockets(web.pid))
        held.reopen_closed()
        next_scrape += 0.5
        time.sleep(max(0.0, next_scrape - time.monotonic()))
    stop.set()
    page.join()

    print(f"kestra-web {arguments.seconds:.0f} s with {arguments.connections} held connections "
          f"(half silent, half with part of a head) from 127.0.1.x, a page open and a scrape every 0.5 s:")
    if latencies:
        print(f"  /metrics: {len(latencies)} scrapes, median {statistics.median(latencies) * 1000:.1f} ms, "
              f"max {max(latencies) * 1000:.1f} ms, failed {len(failures)}")
        print("  slowest: " + ", ".join(f"{latency * 1000:.1f} ms at {second:.1f} s" for latency, second in slowest))
    print(f"  VmRSS of kestra-web: max {max(memory)} KiB, last {memory[-1]} KiB")
    print(f"  sockets held by kestra-web: min {min(sockets)}, max {max(sockets)}; "
          f"connections opened again after the idle timeout {held.reopened}, refused {held.refused}")
    print(f"  page refreshes failed: {len(page_failures)} {page_failures[:3]}")
    ok = (latencies and max(latencies) < SCRAPE_LIMIT_S and not failures and not page_failures
          and max(memory) < MEMORY_LIMIT_KIB and held.refused == 0)
    print("  goal (every scrape under 100 ms, VmRSS under 32 MiB):", "met" if ok else "MISSED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""kestra-upsd and Debian's own upsd side by side under the load of many
hosts running upsmon: CLIENTS connections to each server, every one from a
127.x.y.z address of its own (so that no per-address cap refuses them),
each asking GET VAR <ups> ups.status every PERIOD seconds. Over DURATION
seconds it reports each server's CPU (percent of one core, from
/proc/PID/stat), its resident memory (VmRSS; before the clients, and under
them split into heap and stacks and program and libraries) and whether
every question got its answer.

kestra-upsd serves the real agent's folder with one kestra-sim unit; Debian's
upsd serves one dummy-ups unit with the same values. The units need UDP
port 161: run as root or through tests/integration/run_isolated.sh (as
bench/upsd_bench.sh does).

  upsd_load.py BIN_DIR [--clients N] [--period S] [--duration S]"""
import argparse
import os
import resource
import selectors
import socket
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "programs", "servers", "upsd"))
from agent_units import AgentUnits, Slot  # noqa: E402
from nut_servers import ReferenceServer, missing_reference, start_kestra_upsd  # noqa: E402
from protocol_session import Session  # noqa: E402

UPS = "rack"
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


class Measured:
    """One server under load: its process, port and the clients' counts."""

    def __init__(self, name, pid, port, block):
        self.name, self.pid, self.port, self.block = name, pid, port, block
        self.asked = self.answered = self.wrong = 0

    def cpu_seconds(self):
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND  # utime, stime

    def resident_kib(self, field="VmRSS"):
        """VmRSS, or RssAnon (the heap and stacks) or RssFile (program and libraries)."""
        with open(f"/proc/{self.pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))

    def source(self, client):
        """127.BLOCK.y.z, distinct for each client."""
        return f"127.{self.block}.{client // 250}.{client % 250 + 2}"


class Client:
    def __init__(self, server, index, selector):
        self.server = server
        self.sock = socket.socket()
        self.sock.bind((server.source(index), 0))
        self.sock.connect(("127.0.0.1", server.port))
        self.sock.setblocking(False)
        self.pending = b""
        self.waiting = 0
        selector.register(self.sock, selectors.EVENT_READ, self)

    def ask(self):
        self.sock.send(f"GET VAR {UPS} ups.status\n".encode())
        self.server.asked += 1
        self.waiting += 1

    def read(self):
        self.pending += self.sock.recv(4096)
        *lines, self.pending = self.pending.split(b"\n")
        for line in lines:
            self.waiting -= 1
            if line.startswith(f"VAR {UPS} ups.status ".encode()):
                self.server.answered += 1
            else:
                self.server.wrong += 1


def run_load(servers, clients, period, duration):
    idle = {server.name: server.resident_kib() for server in servers}
    selector = selectors.DefaultSelector()
    everyone = []
    for server in servers:
        for index in range(clients):
            everyone.append(Client(server, index, selector))
    # Each client asks at its own offset in the period, as independent hosts do.
    start = time.monotonic() + 1
    due = [(start + period * i / len(everyone), client) for i, client in enumerate(everyone)]
    measuring_from = start + period  # one whole period of warm-up
    end = measuring_from + duration
    before = after = None
    resident = {server.name: [] for server in servers}
    next_sample = measuring_from
    while time.monotonic() < end + 2:
        now = time.monotonic()
        if before is None and now >= measuring_from:
            before = {server.name: server.cpu_seconds() for server in servers}
        if after is None and now >= end:
            after = {server.name: server.cpu_seconds() for server in servers}
        if before is not None and after is None and now >= next_sample:
            for server in servers:
                resident[server.name].append((server.resident_kib(), server.resident_kib("RssAnon"),
                                              server.resident_kib("RssFile")))
            next_sample += 1
        if now < end:
            for i, (when, client) in enumerate(due):
                if when > now:
                    break
                client.ask()
                due[i] = (when + period, client)
            due.sort(key=lambda item: item[0])
        timeout = max(0.0, min(due[0][0] - time.monotonic(), 0.05)) if now < end else 0.05
        for key, _ in selector.select(timeout):
            key.data.read()
    unanswered = {server.name: 0 for server in servers}
    for client in everyone:
        unanswered[client.server.name] += client.waiting
        client.sock.close()
    return {server.name: {"cpu": (after[server.name] - before[server.name]) / duration * 100,
                          "resident_kib": max(resident[server.name])[0],
                          "anonymous_kib": max(resident[server.name])[1], "file_kib": max(resident[server.name])[2],
                          "idle_kib": idle[server.name],
                          "asked": server.asked, "answered": server.answered, "wrong": server.wrong,
                          "unanswered": unanswered[server.name]} for server in servers}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("bin_dir")
    parser.add_argument("--clients", type=int, default=1000)
    parser.add_argument("--period", type=float, default=5)
    parser.add_argument("--duration", type=float, default=60)
    options = parser.parse_args()
    why = missing_reference()
    if why:
        sys.exit(why)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    units = AgentUnits(options.bin_dir, Slot(200, 30000, 0))
    try:
        units.start_units("unit rack ups-mib input_voltage=231 output_voltage=229 load=35 charge=91 runtime=40"
                          " temperature=27\n", [UPS])
        if not units.wait_for_units(lambda shown: shown[0]["charge"] == 91, 30):
            sys.exit("the agent did not show its unit")
        port = start_kestra_upsd(units, os.path.join(options.bin_dir, "kestra-upsd"), [units.folder])
        kestra = Measured("kestra-upsd", units.processes[-1].pid, port, 10)
        session = Session(port, UPS)
        values = {}
        for line in session.ask(f"LIST VAR {UPS}").splitlines():
            if line.startswith("VAR ") and not line.split()[2].startswith("driver."):
                values[line.split()[2]] = line.split('"')[1]
        session.close()
        with ReferenceServer({UPS: values}) as reference:
            upsd = Measured("Debian upsd", reference.processes[-1].pid, reference.port, 11)
            results = run_load([kestra, upsd], options.clients, options.period, options.duration)
    finally:
        units.stop()
    print(f"{options.clients} clients per server, GET VAR every {options.period:g} s, over {options.duration:g} s:")
    for name, r in results.items():
        print(f"  {name:12} CPU {r['cpu']:5.2f} % of a core, resident {r['resident_kib'] / 1024:6.1f} MiB, "
              f"{r['answered']} of {r['asked']} answered ({r['wrong']} other replies, {r['unanswered']} unanswered)")
        print(f"  {'':12} resident before the clients {r['idle_kib'] / 1024:.1f} MiB; under them "
              f"{r['anonymous_kib'] / 1024:.1f} MiB of heap and stacks, {r['file_kib'] / 1024:.1f} MiB of program "
              f"and libraries, {(r['resident_kib'] - r['idle_kib']) * 1024 / options.clients:.0f} bytes a client")
    mine, theirs = results["kestra-upsd"], results["Debian upsd"]
    print(f"  kestra-upsd / upsd: CPU {mine['cpu'] / max(theirs['cpu'], 1e-9):.2f}, "
          f"resident memory {mine['resident_kib'] / theirs['resident_kib']:.2f}")
    everything = all(r["answered"] == r["asked"] and not r["wrong"] and not r["unanswered"] for r in results.values())
    return 0 if everything else 1


if __name__ == "__main__":
    sys.exit(main())

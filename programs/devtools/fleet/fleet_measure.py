#!/usr/bin/python3
"""A timed run of the fleet at two sizes (one agent of 64 units, then
sixteen agents of 64), each steady for a while after every unit has
answered: the agents' CPU per unit per second, one /metrics scrape's CPU and
bytes (plain and compressed), Prometheus's series count and scrape duration
for the job, and the resident memory of the agents, the simulators and each
tool. Prints a table with the large fleet's figures as ratios to the small
one's, since the machine may be shared and noisy.

  fleet_measure.py --build DIR --work DIR [--units N] [--window SECONDS]

Needs what fleet.py needs (UDP port 161: root or a network namespace).
"""
import argparse
import gzip
import json
import os
import shutil
import socket
import sys
import time
import urllib.parse
import urllib.request

import fleet
import fleet_layout

def cpu_seconds(pid):
    """CPU time of a process so far, all its threads, to the nanosecond
    (the scheduler's count: /proc's tick counts are too coarse for one
    agent's few milliseconds)."""
    total = 0
    for thread in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, thread)) as stat:
            total += int(stat.read().split()[0])
    return total / 1e9


def resident_bytes(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def free_tcp_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def fetch(url, compressed=False):
    request = urllib.request.Request(url, headers={"Accept-Encoding": "gzip"} if compressed else {})
    with urllib.request.urlopen(request, timeout=30) as reply:
        return reply.read()


def query(prometheus, expression):
    body = fetch("http://%s/api/v1/query?query=%s" % (prometheus, urllib.parse.quote(expression)))
    result = json.loads(body)["data"]["result"]
    return float(result[0]["value"][1]) if result else float("nan")


def all_answering(web, units):
    lost = [line for line in fetch("http://%s/metrics" % web).decode().splitlines()
            if line.startswith("kestra_ups_communication_lost{")]
    return len(lost) == units and all(line.endswith(" 0") for line in lost)


def measure(build, work, units, window):
    folders = fleet_layout.layout(units, 4601, "127.2")
    addresses = {name: "127.0.0.1:%d" % free_tcp_port()
                 for name in ("web", "prometheus", "alertmanager", "receiver", "upsd")}
    the_fleet = fleet.Fleet(build, work, folders, [fleet_layout.steady_scenario(f) for f in folders], addresses)
    the_fleet.start()
    try:
        web, prometheus = addresses["web"], addresses["prometheus"]
        started = time.monotonic()
        fleet.wait_for(lambda: all_answering(web, units), 900, "every unit answering")
        answering = time.monotonic() - started
        processes = the_fleet.processes
        agents = [process.pid for name, process in processes.items() if name.startswith("agent-")]
        before = sum(cpu_seconds(pid) for pid in agents)
        time.sleep(window)
        agent_cpu = sum(cpu_seconds(pid) for pid in agents) - before
        web_pid = processes["web"].pid
        scrapes = 50
        before = cpu_seconds(web_pid)
        for _ in range(scrapes):
            plain = fetch("http://%s/metrics" % web)
        scrape_cpu = (cpu_seconds(web_pid) - before) / scrapes
        compressed = fetch("http://%s/metrics" % web, compressed=True)
        sent = len(compressed) if compressed[:2] == b"\x1f\x8b" else len(gzip.compress(plain))
        memory = {"agents": sum(resident_bytes(pid) for pid in agents),
                  "simulators": sum(resident_bytes(p.pid) for n, p in processes.items() if n.startswith("sim-"))}
        for name in ("web", "upsd", "prometheus", "alertmanager", "receiver"):
            if name in processes:
                memory[name] = resident_bytes(processes[name].pid)
        return {
            "units": units, "agents": len(agents), "seconds to every unit answering": answering,
            "agent CPU per unit per second (µs)": 1e6 * agent_cpu / units / window,
            "scrape CPU (ms)": 1000 * scrape_cpu, "scrape bytes": len(plain), "scrape bytes gzip": sent,
            "Prometheus series of the job": query(prometheus, 'count({job="kestra"})'),
            "Prometheus scrape duration (ms)": 1000 * query(
                prometheus, 'avg_over_time(scrape_duration_seconds{job="kestra"}[1m])'),
            **{"resident MB " + name: size / 1e6 for name, size in memory.items()},
        }
    finally:
        the_fleet.stop()


def main():
    parser = argparse.ArgumentParser(description="Measures the fleet at 64 units and at --units.")
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True, help="a folder for the runs' files (emptied first)")
    parser.add_argument("--units", type=int, default=1024)
    parser.add_argument("--window", type=int, default=60, help="seconds of steady running measured")
    options = parser.parse_args()
    results = []
    for units in (fleet_layout.UNITS_PER_AGENT, options.units):
        work = os.path.join(options.work, str(units))
        shutil.rmtree(work, ignore_errors=True)
        results.append(measure(options.build, work, units, options.window))
        print("measured %d units" % units, file=sys.stderr, flush=True)
    small, large = results
    print("%-42s %12s %12s %8s" % ("", "%d units" % small["units"], "%d units" % large["units"], "ratio"))
    for key in small:
        ratio = large[key] / small[key] if small[key] else float("nan")
        print("%-42s %12.3f %12.3f %8.2f" % (key, small[key], large[key], ratio))
    return 0


if __name__ == "__main__":
    sys.exit(main())

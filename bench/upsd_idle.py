#!/usr/bin/python3
"""kestra-upsd's own cost with no client: FOLDERS prepared working folders of
UNITS units each, every table rewritten each second as running agents do
(each heard unit's LastHeard set to the time and its SNMP poll count
advanced, under the table's lock), served by kestra-upsd for DURATION
seconds after a warm-up. Reports its CPU (percent of one core, from the
scheduler's count in /proc/PID/task/*/schedstat) and its resident memory
(VmRSS), and fails when it logged more than its start-up lines.

  upsd_idle.py KESTRA_UPSD WRITE_PREPARED_FOLDER [--folders N] [--units N] [--duration S]"""
import argparse
import datetime
import fcntl
import os
import struct
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "programs", "servers", "upsd"))
from nut_servers import start_kestra_upsd  # noqa: E402
from workspace import Workspace  # noqa: E402

RECORD_SIZE = 80
LAST_HEARD = 40  # f64 day number
COMM_LOST = 74
SNMP_POLL_COUNT = 75
DAY_ZERO = datetime.datetime(1899, 12, 30)
WARM_UP = 5


def day_number():
    return (datetime.datetime.now() - DAY_ZERO) / datetime.timedelta(days=1)


def cpu_seconds(pid):
    """All threads' CPU time so far, to the nanosecond."""
    return sum(int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
               for task in os.listdir(f"/proc/{pid}/task")) / 1e9


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


class Agents(threading.Thread):
    """Rewrites every folder's DisData.Dat each second, as each agent does
    after its polls: a heard unit's LastHeard becomes the time and its poll
    count goes up; the other values stay."""

    def __init__(self, folders):
        super().__init__(daemon=True)
        self.tables = [os.path.join(folder, "DisData.Dat") for folder in folders]
        self.stopped = threading.Event()

    def run(self):
        while not self.stopped.wait(1 - time.time() % 1):
            now = day_number()
            for table in self.tables:
                self.rewrite(table, now)

    @staticmethod
    def rewrite(table, now):
        with open(table, "r+b") as f:
            fcntl.flock(f, fcntl.LOCK_EX)
            image = bytearray(f.read())
            for start in range(0, len(image) - RECORD_SIZE + 1, RECORD_SIZE):
                record = memoryview(image)[start:start + RECORD_SIZE]
                heard = struct.unpack_from("<d", record, LAST_HEARD)[0]
                if heard == 0 or record[COMM_LOST]:
                    continue
                struct.pack_into("<d", record, LAST_HEARD, now)
                record[SNMP_POLL_COUNT] = (record[SNMP_POLL_COUNT] + 1) % 256
            f.seek(0)
            f.write(image)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("kestra_upsd")
    parser.add_argument("write_prepared_folder")
    parser.add_argument("--folders", type=int, default=16)
    parser.add_argument("--units", type=int, default=64)
    parser.add_argument("--duration", type=float, default=60)
    options = parser.parse_args()
    with Workspace() as workspace:
        written = subprocess.run([options.write_prepared_folder, workspace.path, str(options.units),
                                  str(options.folders)], check=True, capture_output=True, text=True)
        folders = written.stdout.split()
        agents = Agents(folders)
        agents.start()
        start_kestra_upsd(workspace, options.kestra_upsd, folders)
        pid = workspace.processes[-1].pid
        time.sleep(WARM_UP)
        lines_before = workspace.log("kestra-upsd.log").count("\n")
        before = cpu_seconds(pid)
        time.sleep(options.duration)
        cpu = (cpu_seconds(pid) - before) / options.duration * 100
        resident = resident_kib(pid)
        logged = workspace.log("kestra-upsd.log").splitlines()[lines_before:]
        agents.stopped.set()
        agents.join()
    units = options.folders * options.units
    print(f"kestra-upsd, {units} units in {options.folders} folders, no client, over {options.duration:g} s: "
          f"CPU {cpu:.3f} % of a core ({cpu * 10 / units * 1000:.2f} µs per unit per second), "
          f"resident {resident / 1024:.1f} MiB, {len(logged)} lines logged meanwhile")
    for line in logged[:5]:
        print("  " + line)
    return 0 if not logged else 1


if __name__ == "__main__":
    sys.exit(main())

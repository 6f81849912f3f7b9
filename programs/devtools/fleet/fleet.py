#!/usr/bin/python3
"""Starts a simulated fleet on loopback: one kestra-sim and one kestra-agent
per 64 units, kestra-web and kestra-upsd over every agent's folder,
Prometheus scraping kestra-web with the shipped alerting rules, Alertmanager
(web on 127.0.0.1, no cluster port) sending to a webhook receiver that
prints what it gets. Runs until SIGINT or SIGTERM, then stops all it started.

  fleet.py --build DIR --work DIR [--units N] [--seed N]

The units listen on UDP ports 161 and 2601, which needs root or a network
namespace of one's own (scripts/fleet.sh sees to that).
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time
import urllib.request

import yaml

import fleet_layout

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
RULES = os.path.join(SOURCE, "programs", "servers", "web", "kestra-alerts.yml")
ALERTMANAGER_EXAMPLE = os.path.join(SOURCE, "programs", "servers", "web", "kestra-alertmanager.yml")
RECEIVER = os.path.join(SOURCE, "programs", "devtools", "fleet", "webhook_receiver.py")


def answers(url):
    try:
        with urllib.request.urlopen(url, timeout=2) as reply:
            return reply.status == 200
    except OSError:
        return False


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(what + " did not start in %d s" % seconds)
        time.sleep(0.2)


def alertmanager_config(example, webhook_url, timing=None):
    """The example Alertmanager configuration with every receiver sending to
    `webhook_url` (resolved alerts too), and the route's timing replaced by
    `timing` (group_wait, group_interval, ...) where given."""
    with open(example) as text:
        config = yaml.safe_load(text)
    for receiver in config.get("receivers", []):
        name = receiver["name"]
        receiver.clear()
        receiver["name"] = name
        receiver["webhook_configs"] = [{"url": webhook_url, "send_resolved": True}]
    for key, value in (timing or {}).items():
        config["route"][key] = value
        for route in config["route"].get("routes", []):
            if key in route:
                route[key] = value
    return yaml.safe_dump(config, sort_keys=False)


class Fleet:
    """The processes of a fleet, started in order and stopped in reverse."""

    def __init__(self, build, work, folders, scenarios, addresses, site="fleet", rule_files=(RULES,),
                 alertmanager_example=ALERTMANAGER_EXAMPLE, alertmanager_timing=None, interval="15s"):
        self.build = build
        self.work = work
        self.folders = folders
        self.scenarios = scenarios  # one scenario text per folder
        self.addresses = addresses  # "web", "prometheus", "alertmanager", "receiver", "upsd": ADDRESS:PORT
        self.site = site
        self.rule_files = list(rule_files)
        self.alertmanager_example = alertmanager_example
        self.alertmanager_timing = alertmanager_timing
        self.interval = interval
        self.processes = {}

    def log(self, name):
        return os.path.join(self.work, name + ".log")

    def start_process(self, name, arguments):
        """Starts a program with its output appended to its log, NAME.log."""
        with open(self.log(name), "ab") as log:
            process = subprocess.Popen(arguments, stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        self.processes[name] = process
        return process

    def folder_path(self, folder):
        return os.path.join(self.work, "root", str(folder.port)) + "/"

    def prepare_agent(self):
        """A copy of the agent beside its own UserPath.dat (line 1 the data
        root, line 2 the CSV separator), and each agent's lists."""
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir)
        shutil.copy(os.path.join(self.build, "kestra-agent"), bin_dir)
        shutil.copy(os.path.join(self.build, "English.txt"), bin_dir)
        with open(os.path.join(bin_dir, "UserPath.dat"), "w", newline="") as user_path:
            user_path.write(os.path.join(self.work, "root") + "/\r\n,\r\n")
        for folder in self.folders:
            path = self.folder_path(folder)
            os.makedirs(path)
            with open(path + "IPList.txt", "w", newline="") as addresses:
                addresses.write("".join(a + "\r\n" for a in folder.addresses))
            with open(path + "UPSNameList.txt", "w", newline="") as names:
                names.write("".join(n + "\r\n" for n in folder.names))
        return os.path.join(bin_dir, "kestra-agent")

    def start_simulators(self):
        for folder, scenario in zip(self.folders, self.scenarios):
            path = os.path.join(self.work, "scenario-%d.scn" % folder.port)
            with open(path, "w") as text:
                text.write(scenario)
            self.start_process("sim-%d" % folder.port, [os.path.join(self.build, "kestra-sim"), "--addresses",
                                                         ",".join(folder.addresses), path])
        for folder in self.folders:
            name = "sim-%d" % folder.port
            wait_for(lambda: self.simulator_ready(name), 30, name)

    def simulator_ready(self, name):
        """Whether the simulator `name` has bound every unit's socket; raises when it stopped."""
        with open(self.log(name)) as log:
            text = log.read()
        if self.processes[name].poll() is not None:
            raise RuntimeError("kestra-sim stopped: " + text[-2000:])
        return "units ready" in text

    def start_agents(self):
        agent = self.prepare_agent()
        for folder in self.folders:
            self.start_process("agent-%d" % folder.port, [agent, str(folder.port)])

    def stop_agent(self, folder):
        process = self.processes["agent-%d" % folder.port]
        process.send_signal(signal.SIGTERM)
        process.wait(10)

    def start_web(self):
        folders = [self.folder_path(folder) for folder in self.folders]
        self.start_process("web", [os.path.join(self.build, "kestra-web"), "--listen", self.addresses["web"]] + folders)
        wait_for(lambda: answers("http://%s/api/units" % self.addresses["web"]), 20, "kestra-web")
        upsd = os.path.join(self.build, "kestra-upsd")
        if os.path.exists(upsd) and "upsd" in self.addresses:
            self.start_process("upsd", [upsd, "--listen", self.addresses["upsd"], "--"] + folders)

    def start_alerting(self):
        receiver_log = os.path.join(self.work, "notifications.jsonl")
        self.start_process("receiver", [sys.executable, RECEIVER, "--listen", self.addresses["receiver"],
                                        "--log", receiver_log])
        config = os.path.join(self.work, "alertmanager.yml")
        with open(config, "w") as text:
            text.write(alertmanager_config(self.alertmanager_example, "http://%s/" % self.addresses["receiver"],
                                           self.alertmanager_timing))
        self.start_process("alertmanager", [
            "prometheus-alertmanager", "--config.file=" + config,
            "--storage.path=" + os.path.join(self.work, "alertmanager-data"),
            "--web.listen-address=" + self.addresses["alertmanager"], "--cluster.listen-address=",
            "--log.level=warn"])
        config = os.path.join(self.work, "prometheus.yml")
        with open(config, "w") as text:
            text.write(fleet_layout.prometheus_config(self.addresses["web"], self.site, self.rule_files,
                                                      self.addresses["alertmanager"], self.interval))
        self.start_process("prometheus", [
            "prometheus", "--config.file=" + config, "--storage.tsdb.path=" + os.path.join(self.work, "prometheus-data"),
            "--web.listen-address=" + self.addresses["prometheus"], "--log.level=warn"])
        wait_for(lambda: answers("http://%s/-/ready" % self.addresses["alertmanager"]), 30, "Alertmanager")
        wait_for(lambda: answers("http://%s/-/ready" % self.addresses["prometheus"]), 30, "Prometheus")

    def start(self):
        os.makedirs(self.work, exist_ok=True)
        try:
            self.start_simulators()
            self.start_agents()
            self.start_web()
            self.start_alerting()
        except BaseException:
            self.stop()
            raise

    def stop(self):
        for process in reversed(list(self.processes.values())):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in self.processes.values():
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def print_addresses(fleet, units):
    addresses, folders = fleet.addresses, fleet.folders
    upsd = "kestra-upsd:   %s\n" % addresses["upsd"] if "upsd" in fleet.processes else ""
    print("%d units in %d folders: one kestra-sim and one kestra-agent per 64 (the agents on UDP ports %d to %d)\n"
          "The page:      http://%s/\n"
          "Prometheus:    http://%s/ (alerts: http://%s/alerts)\n"
          "Alertmanager:  http://%s/\n"
          "%s"
          "Every unit answers within about 3 minutes (the agents poll one unit a second each); the first\n"
          "trouble starts within 5 minutes. Notifications as the webhook receiver gets them follow.\n"
          "Logs in %s. Stop with Ctrl+C."
          % (units, len(folders), folders[0].port, folders[-1].port, addresses["web"], addresses["prometheus"],
             addresses["prometheus"], addresses["alertmanager"], upsd, fleet.work), flush=True)


def follow(fleet, stopping):
    """Shows the receiver's notifications as they come, until a signal
    arrives or a program of the fleet stops."""
    shown = 0
    while not stopping:
        for name, process in fleet.processes.items():
            if process.poll() is not None:
                print("%s stopped (exit status %s): see %s" % (name, process.returncode, fleet.log(name)))
                stopping.append(True)
        with open(fleet.log("receiver")) as log:
            log.seek(shown)
            sys.stdout.write(log.read())
            shown = log.tell()
        sys.stdout.flush()
        time.sleep(1)


def main():
    parser = argparse.ArgumentParser(description="Starts a simulated fleet of UPS units on loopback.")
    parser.add_argument("--build", required=True, help="the build folder holding the programs")
    parser.add_argument("--work", required=True, help="a folder for the fleet's files (emptied first)")
    parser.add_argument("--units", type=int, default=1024)
    parser.add_argument("--seed", type=int, default=0, help="varies the scenario's trouble")
    options = parser.parse_args()
    if not 1 <= options.units <= 64 * 254:
        parser.error("--units: from 1 to %d" % (64 * 254))
    shutil.rmtree(options.work, ignore_errors=True)
    folders = fleet_layout.layout(options.units, 3601, "127.1")
    addresses = {"web": "127.0.0.1:9612", "receiver": "127.0.0.1:9099", "prometheus": "127.0.0.1:9090",
                 "alertmanager": "127.0.0.1:9093", "upsd": "127.0.0.1:3493"}
    fleet = Fleet(options.build, options.work, folders,
                  [fleet_layout.lively_scenario(folder, seed=options.seed) for folder in folders], addresses)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
    fleet.start()
    print_addresses(fleet, options.units)
    follow(fleet, stopping)
    fleet.stop()
    print("\nStopped. The fleet's files stay in %s." % options.work)
    return 0


if __name__ == "__main__":
    sys.exit(main())

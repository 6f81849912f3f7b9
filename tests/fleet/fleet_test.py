#!/usr/bin/python3
"""A fleet of 256 simulated units, 16 agents, kestra-web, the real Prometheus
and Alertmanager, and a webhook receiver. Checks, in one run of about three
minutes:
- nothing fires while the fleet is steady;
- a power failure on every unit of one folder reaches the receiver as
  notifications grouped by site and folder that name each unit, within the
  rule's `for` plus the group wait plus 30 s of the last unit showing it;
- its end reaches the receiver as resolved;
- stopping one agent fires the stale-table alert for its folder alone.
The test's copies of the rules and of the Alertmanager configuration shorten
`for`, `group_wait` and `group_interval`; the shipped files are checked as
they are by promtool and amtool elsewhere.
Skipped (77) where Prometheus, Alertmanager or python3-yaml is missing, or
where UDP port 161 cannot be bound.

  fleet_test.py BUILD_DIR SOURCE_DIR ADDRESS_BLOCK
"""
import json
import os
import shutil
import socket
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SKIP = 77
UNITS = 256
# 16 units per agent: the agent polls one unit per second, so each unit is
# seen every 16 s and the run stays short.
PER_AGENT = 16
SHORT_FOR = 5
GROUP_WAIT = 5
GROUP_INTERVAL = 5
FAILS_AT = 65      # seconds after the simulators start: every unit detected by then
RETURNS_AT = 120
POWER_ALERT = "UpsOnBattery"
STALE_ALERT = "KestraTableNotRewritten"


def skip_reason():
    for program in ("prometheus", "prometheus-alertmanager"):
        if not shutil.which(program):
            return program + " is not installed"
    try:
        import yaml  # noqa: F401 (the fleet's configuration writer needs it)
    except ImportError:
        return "python3-yaml is not installed"
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.bind(("127.0.0.1", 161))
    except OSError:
        return "UDP port 161 cannot be bound (not root, no network namespace)"
    finally:
        probe.close()
    return ""


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def free_udp_ports(count):
    """`count` UDP ports free on every address, held open until all are picked."""
    sockets = []
    for _ in range(count):
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind(("", 0))
        sockets.append(probe)
    ports = [probe.getsockname()[1] for probe in sockets]
    for probe in sockets:
        probe.close()
    return ports


def get(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as reply:
            return reply.read().decode()
    except OSError:
        return ""


def gauge(metrics_text, name):
    """{(folder, unit name): value} of a per-unit gauge in /metrics text."""
    values = {}
    for line in metrics_text.splitlines():
        if line.startswith(name + "{"):
            labels, value = line[len(name) + 1:].rsplit("} ", 1)
            fields = dict(part.split("=", 1) for part in labels.split(","))
            values[(fields["folder"].strip('"'), fields["name"].strip('"'))] = float(value)
    return values


def short_rules(shipped, path):
    """The shipped rules with the power-failure and stale-table rules' `for` shortened."""
    import yaml
    with open(shipped) as text:
        rules = yaml.safe_load(text)
    found = set()
    for group in rules["groups"]:
        for rule in group["rules"]:
            if rule.get("alert") in (POWER_ALERT, STALE_ALERT):
                found.add(rule["alert"])
                if "for" in rule:
                    rule["for"] = "%ds" % SHORT_FOR
    assert found == {POWER_ALERT, STALE_ALERT}, "no rule for %s in %s" % ({POWER_ALERT, STALE_ALERT} - found, shipped)
    with open(path, "w") as text:
        yaml.safe_dump(rules, text, sort_keys=False)


class Receiver:
    """The notifications the webhook receiver has logged so far."""

    def __init__(self, path):
        self.path = path

    def notifications(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path) as log:
            return [json.loads(line) for line in log if line.strip()]

    def alerts(self, alertname, status):
        """(group labels, alert labels) of every alert of that name and status received."""
        return [(note["groupLabels"], alert["labels"]) for note in self.notifications()
                for alert in note["alerts"] if alert["labels"]["alertname"] == alertname and alert["status"] == status]

    def names(self, alertname, status, folder):
        return {labels["name"] for _, labels in self.alerts(alertname, status) if labels.get("folder") == folder}


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return time.monotonic()
        time.sleep(0.5)
    raise AssertionError("%s: not within %d s" % (what, seconds))


def firing_alerts(prometheus):
    reply = json.loads(get("http://%s/api/v1/alerts" % prometheus) or '{"data": {"alerts": []}}')
    return [alert for alert in reply["data"]["alerts"] if alert["state"] == "firing"]


def run(build, source, block, work):
    sys.path.insert(0, os.path.join(source, "programs", "devtools", "fleet"))
    import fleet
    import fleet_layout
    shipped = os.path.join(source, "programs", "servers", "web", "kestra-alerts.yml")
    rules = os.path.join(work, "test-rules.yml")
    short_rules(shipped, rules)
    folders = fleet_layout.layout(UNITS, 0, block, PER_AGENT, first_subnet=32)
    for folder, port in zip(folders, free_udp_ports(len(folders))):
        folder.port = port
    failing, stopped = folders[0], folders[-1]
    scenarios = [fleet_layout.power_failure_scenario(folder, FAILS_AT, RETURNS_AT) if folder is failing
                 else fleet_layout.steady_scenario(folder) for folder in folders]
    addresses = {name: "127.0.0.1:%d" % free_port(socket.SOCK_STREAM)
                 for name in ("web", "prometheus", "alertmanager", "receiver")}
    timing = {"group_wait": "%ds" % GROUP_WAIT, "group_interval": "%ds" % GROUP_INTERVAL}
    the_fleet = fleet.Fleet(build, os.path.join(work, "fleet"), folders, scenarios, addresses, site="test",
                            rule_files=[rules], alertmanager_timing=timing, interval="1s")
    started = time.monotonic()
    the_fleet.start()
    receiver = Receiver(os.path.join(work, "fleet", "notifications.jsonl"))
    web, prometheus = addresses["web"], addresses["prometheus"]
    failing_name, stopped_name = str(failing.port), str(stopped.port)
    try:
        def metrics(name):
            return gauge(get("http://%s/metrics" % web), name)

        # Steady: every unit heard from, and nothing fires until the power fails.
        wait_until(lambda: len(metrics("kestra_ups_communication_lost")) == UNITS and
                   not any(metrics("kestra_ups_communication_lost").values()), FAILS_AT, "every unit answering")
        print("every unit answering after %.0f s" % (time.monotonic() - started))
        while time.monotonic() - started < FAILS_AT:
            assert not firing_alerts(prometheus), "fired in a steady fleet: %s" % firing_alerts(prometheus)
            time.sleep(1)
        assert not receiver.notifications(), "notified in a steady fleet: %s" % receiver.notifications()
        print("steady until %.0f s: nothing fired" % (time.monotonic() - started))
        the_fleet.stop_agent(stopped)
        agent_stopped = time.monotonic()

        # The power failure, grouped by folder, naming every unit of it.
        def all_on_battery():
            values = metrics("kestra_ups_on_battery")
            return all(values.get((failing_name, name)) == 1 for name in failing.names)
        shown = wait_until(all_on_battery, RETURNS_AT - FAILS_AT, "every unit of the folder on battery")
        limit = SHORT_FOR + GROUP_WAIT + 30
        reached = wait_until(lambda: receiver.names(POWER_ALERT, "firing", failing_name) == set(failing.names),
                             limit, "notifications naming every unit on battery")
        print("on battery shown at %.0f s, every unit notified %.1f s later (limit %d s)"
              % (shown - started, reached - shown, limit))
        for group, labels in receiver.alerts(POWER_ALERT, "firing"):
            assert group.get("folder") == failing_name and group.get("site") == "test", group
            assert labels["folder"] == failing_name, labels

        # The stale table of the stopped agent's folder, and no other.
        stale = wait_until(lambda: receiver.alerts(STALE_ALERT, "firing"), 30 + SHORT_FOR + GROUP_WAIT + 30,
                           "the stale-table alert")
        print("stale-table alert %.0f s after the agent stopped" % (stale - agent_stopped))

        # The power's return, as resolved.
        def all_back():
            values = metrics("kestra_ups_on_battery")
            return all(values.get((failing_name, name)) == 0 for name in failing.names)
        back = wait_until(all_back, 2 * PER_AGENT + 30, "power back on the table")
        resolved = wait_until(lambda: receiver.names(POWER_ALERT, "resolved", failing_name) == set(failing.names),
                              GROUP_INTERVAL + 30, "resolved notifications for every unit")
        print("power back on the table at %.0f s, resolved notified %.1f s later" % (back - started, resolved - back))

        stale_folders = {labels.get("folder") for _, labels in receiver.alerts(STALE_ALERT, "firing")}
        assert stale_folders == {stopped_name}, "stale-table alert for %s" % stale_folders
        others = {labels["alertname"] for note in receiver.notifications() for labels in
                  (alert["labels"] for alert in note["alerts"])} - {POWER_ALERT, STALE_ALERT}
        assert not others, "other alerts notified: %s" % others
        print("whole run: %.0f s" % (time.monotonic() - started))
    finally:
        the_fleet.stop()


def main():
    sys.stdout.reconfigure(line_buffering=True)
    build, source, block = sys.argv[1:4]
    reason = skip_reason()
    if reason:
        print(reason + ": skipped")
        return SKIP
    work = tempfile.mkdtemp(prefix="kestra-fleet-")
    try:
        run(build, source, block, work)
    except BaseException:
        for log in sorted(os.listdir(os.path.join(work, "fleet"))):
            if log.endswith(".log") and os.path.getsize(os.path.join(work, "fleet", log)):
                print("--- %s (end)\n%s" % (log, open(os.path.join(work, "fleet", log)).read()[-1500:]))
        raise
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The shipped Alertmanager configuration in Debian's Alertmanager, on
loopback, sending to the fleet's webhook receiver: each critical alert of the
shipped rules reaches the receiver within 30 s of reaching Alertmanager, also
while the unit's or folder's other alerts were notified a moment before
(a battery running low after the power failed, a second unit running low
after the first); a further warning of an already notified folder waits for
the folder's next turn. Alerts are posted to Alertmanager's API as Prometheus
posts them. Skipped (77) where Alertmanager or python3-yaml is missing.

  alertmanager_timing_test.py SOURCE_DIR
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
LIMIT = 30.0     # seconds from reaching Alertmanager to reaching the receiver
WARNING_HOLD = 35.0  # a warning of a notified folder is not sent this soon
FOLDER = {"site": "hq", "instance": "ups-hq.example.net:9612", "folder": "2602"}
# The watcher's alerts in another folder: a stopped agent's alert would
# silence the units' of its own.
WATCHER_FOLDER = dict(FOLDER, folder="2603")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return time.monotonic()
        time.sleep(0.1)
    raise AssertionError("%s: not within %.0f s" % (what, seconds))


class Alertmanager:
    """Debian's Alertmanager with the shipped configuration, its receiver
    pointed at the webhook receiver, both on free loopback ports."""

    def __init__(self, source, work):
        sys.path.insert(0, os.path.join(source, "programs", "devtools", "fleet"))
        import fleet
        self.address = "127.0.0.1:%d" % free_port()
        receiver = "127.0.0.1:%d" % free_port()
        self.log = os.path.join(work, "notifications.jsonl")
        config = os.path.join(work, "alertmanager.yml")
        with open(config, "w") as text:
            text.write(fleet.alertmanager_config(fleet.ALERTMANAGER_EXAMPLE, "http://%s/" % receiver))
        self.processes = [
            subprocess.Popen([sys.executable, fleet.RECEIVER, "--listen", receiver, "--log", self.log],
                             stdout=subprocess.DEVNULL),
            subprocess.Popen(["prometheus-alertmanager", "--config.file=" + config,
                              "--storage.path=" + os.path.join(work, "data"), "--web.listen-address=" + self.address,
                              "--cluster.listen-address=", "--log.level=warn"])]
        wait_until(self.ready, 30, "Alertmanager ready")

    def ready(self):
        try:
            with urllib.request.urlopen("http://%s/-/ready" % self.address, timeout=2) as reply:
                return reply.status == 200
        except OSError:
            return False

    def post(self, *alerts):
        """Posts alerts (their labels) as firing; gives the time they reached it."""
        body = json.dumps([{"labels": labels, "annotations": {"summary": "test"}} for labels in alerts]).encode()
        request = urllib.request.Request("http://%s/api/v2/alerts" % self.address, data=body,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as reply:
            assert reply.status == 200, reply.status
        return time.monotonic()

    def notified(self, labels):
        """Whether a firing notification has told of the alert with these labels."""
        if not os.path.exists(self.log):
            return False
        with open(self.log) as log:
            notes = [json.loads(line) for line in log if line.strip()]
        return any(alert["status"] == "firing" and all(alert["labels"].get(k) == v for k, v in labels.items())
                   for note in notes for alert in note["alerts"])

    def stop(self):
        for process in self.processes:
            process.terminate()
            process.wait(10)


def critical_alerts(rules_path):
    import yaml
    with open(rules_path) as text:
        rules = yaml.safe_load(text)
    return {rule["alert"]: rule["labels"] for group in rules["groups"] for rule in group["rules"]
            if rule["labels"]["severity"] == "critical"}


def unit_alert(name, index, labels):
    return dict(FOLDER, alertname=name, index=str(index), name="Unit %d" % index,
                address="192.0.2.%d" % index, **labels)


def delivered_within_limit(alertmanager, what, alerts):
    """Posts the alerts together and checks that each reaches the receiver in time."""
    posted = alertmanager.post(*alerts)
    for alert in alerts:
        arrived = wait_until(lambda: alertmanager.notified(alert), LIMIT, "%s: %s" % (what, alert["alertname"]))
        print("%s: %s reached the receiver %.1f s after Alertmanager" % (what, alert["alertname"], arrived - posted))


def run(source, work):
    critical = critical_alerts(os.path.join(source, "programs", "servers", "web", "kestra-alerts.yml"))
    assert "UpsBatteryLow" in critical, critical
    warning = {"severity": "warning"}
    alertmanager = Alertmanager(source, work)
    try:
        # A power failure: its notification after the folder's group wait.
        on_battery = [unit_alert("UpsOnBattery", index, warning) for index in (3, 4)]
        posted = alertmanager.post(*on_battery)
        arrived = wait_until(lambda: all(alertmanager.notified(a) for a in on_battery), 60, "on battery")
        print("on battery: reached the receiver %.1f s after Alertmanager" % (arrived - posted))
        # The battery of one unit, then of the other, runs low; meanwhile a
        # third unit of the notified folder goes on battery.
        held_warning = unit_alert("UpsOnBattery", 6, warning)
        warning_posted = alertmanager.post(held_warning)
        low = critical.pop("UpsBatteryLow")
        delivered_within_limit(alertmanager, "battery low after on battery", [unit_alert("UpsBatteryLow", 3, low)])
        delivered_within_limit(alertmanager, "a second unit's battery low", [unit_alert("UpsBatteryLow", 4, low)])
        # Every other critical alert at once: each a group of its own.
        others = [unit_alert(name, 5, labels) if name.startswith("Ups") else
                  dict(WATCHER_FOLDER, alertname=name, **labels) for name, labels in critical.items()]
        delivered_within_limit(alertmanager, "the other critical alerts", others)
        while time.monotonic() - warning_posted < WARNING_HOLD:
            assert not alertmanager.notified(held_warning), "a warning of a notified folder was not held back"
            time.sleep(0.5)
    finally:
        alertmanager.stop()


def main():
    sys.stdout.reconfigure(line_buffering=True)
    if not shutil.which("prometheus-alertmanager"):
        print("prometheus-alertmanager is not installed: skipped")
        return SKIP
    try:
        import yaml  # noqa: F401 (the configuration writer needs it)
    except ImportError:
        print("python3-yaml is not installed: skipped")
        return SKIP
    work = tempfile.mkdtemp(prefix="kestra-alertmanager-")
    try:
        run(sys.argv[1], work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

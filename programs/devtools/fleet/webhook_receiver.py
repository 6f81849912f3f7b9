#!/usr/bin/python3
"""A webhook receiver for Alertmanager that prints what it gets: one line
per notification (its status and group) and one per alert in it. With
--log FILE each notification's JSON body is also appended to FILE as one
line, for a test to read.

  webhook_receiver.py [--listen 127.0.0.1:PORT] [--log FILE]
"""
import argparse
import http.server
import json
import sys
import time


def describe(notification):
    """The printed lines of one notification."""
    group = ",".join("%s=%s" % item for item in sorted(notification.get("groupLabels", {}).items()))
    alerts = notification.get("alerts", [])
    lines = ["%s %s {%s} %d alert(s)" % (time.strftime("%H:%M:%S"), notification.get("status", "?"), group,
                                          len(alerts))]
    for alert in alerts:
        labels = alert.get("labels", {})
        lines.append("  %-8s %-26s %s %s" % (alert.get("status", "?"), labels.get("alertname", "?"),
                                             labels.get("folder", ""), labels.get("name", "")))
    return lines


class Handler(http.server.BaseHTTPRequestHandler):
    log_path = None

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        try:
            notification = json.loads(body)
        except ValueError:
            self.send_response(400)
            self.end_headers()
            return
        if self.log_path:
            with open(self.log_path, "a") as log:
                log.write(json.dumps(notification) + "\n")
        print("\n".join(describe(notification)), flush=True)
        self.send_response(200)
        self.end_headers()

    def log_message(self, *arguments):
        pass  # the notifications are printed above, the requests need not be


def main():
    parser = argparse.ArgumentParser(description="Prints the notifications Alertmanager sends.")
    parser.add_argument("--listen", default="127.0.0.1:9613", help="ADDRESS:PORT (port 0 picks a free one)")
    parser.add_argument("--log", help="append each notification's JSON to this file")
    options = parser.parse_args()
    address, port = options.listen.rsplit(":", 1)
    Handler.log_path = options.log
    server = http.server.HTTPServer((address, int(port)), Handler)
    print("webhook receiver: listening at http://%s:%d/" % server.server_address[:2], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

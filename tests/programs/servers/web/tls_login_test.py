#!/usr/bin/python3
"""kestra-web over HTTPS with logins, as its web configuration asks, seen by
the real clients: curl, and a Prometheus server scraping it.

curl: a right login passes and a wrong or missing one gets 401 with the Basic
challenge; a client certificate that the client authority did not sign, a
missing one where one is required, a TLS version below min_version and plain
HTTP to the TLS port are refused; a flood of wrong passwords holds up no
scraper already logged in; a malformed configuration stops kestra-web at the
start with the file and the reason. prometheus: a scrape job with https,
basic_auth and tls_config reads the metrics, one with a wrong password does not.
Certificates are made at test time (make_test_certs.sh). Skipped (77) where
curl, openssl or Prometheus is missing.

  tls_login_test.py curl|prometheus KESTRA_WEB WRITE_PREPARED_FOLDER SOURCE_DIR
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SKIP = 77
# htpasswd -nbBC 4 scraper 'correct horse'
USERS = "basic_auth_users:\n  scraper: $2y$04$y3AAxN91HZ/k1ZlyI1cEc.IGSL.wjMcO6Bg3f4g2LpMi3hrdDNOou\n"
TLS = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n  client_ca_file: ca.crt\n"
CONFIGS = {
    "if-given.yml": TLS + "  client_auth_type: VerifyClientCertIfGiven\n" + USERS,
    "required.yml": TLS + "  client_auth_type: RequireAndVerifyClientCert\n  min_version: TLS13\n" + USERS,
    "malformed.yml": "tls_server_config:\n  key_file: server.key\n",
    # htpasswd -nbBC 10: a fifth of a second per check or more.
    "slow.yml": "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                "basic_auth_users:\n  scraper: $2y$10$5.0pCBEHr89fA5AZQR5//eh/tzZm3S3ka.gnBbwoZhmp9ZNH3h/zG\n",
}
RIGHT = ["-u", "scraper:correct horse"]
CLIENT = ["--cert", "client.crt", "--key", "client.key"]
ROGUE = ["--cert", "rogue.crt", "--key", "rogue.key"]


def start_web(program, config, folder):
    """kestra-web with `config` on a free loopback port; returns it and its address."""
    web = subprocess.Popen([program, "--listen", "127.0.0.1:0", "--web-config", config, folder],
                           stdout=subprocess.PIPE, text=True)
    line = web.stdout.readline()  # "kestra-web: serving 1 folder(s) at https://127.0.0.1:PORT/"
    if "https://127.0.0.1:" not in line:
        web.kill()
        raise RuntimeError("kestra-web did not start: " + line)
    return web, line.strip().split(" at ")[1].rstrip("/")


def stop(process):
    process.terminate()
    return process.wait(10)


def curl_command(url, *options):
    return ["curl", "--noproxy", "*", "--silent", "--include", "--max-time", "10", "--cacert", "ca.crt",
            "--write-out", "\n%{http_code}", *options, url]


def status_and_text(output):
    text, _, status = output.rpartition("\n")
    return int(status or 0), text


def curl(url, *options):
    """The HTTP status (0 when the exchange failed) and the headers and body."""
    return status_and_text(subprocess.run(curl_command(url, *options), capture_output=True, text=True).stdout)


def wrong_password_flood(url, count):
    return [subprocess.Popen(curl_command(url, "-u", f"scraper:wrong{n}"), stdout=subprocess.PIPE, text=True)
            for n in range(count)]


def expect(what, actual, expected):
    if actual != expected:
        raise AssertionError(f"{what}: {actual!r}, expected {expected!r}")


def check_with_curl(program, folder):
    web, base = start_web(program, "if-given.yml", folder)
    try:
        status, text = curl(base + "/metrics", *RIGHT)
        expect("right login", status, 200)
        expect("metrics served", "kestra_folder_up" in text, True)
        expect("right login and the client certificate", curl(base + "/metrics", *RIGHT, *CLIENT)[0], 200)
        for name, options in [("wrong password", ["-u", "scraper:wrong"]), ("unknown user", ["-u", "x:correct horse"]),
                              ("no login", [])]:
            status, text = curl(base + "/", *options)
            expect(name, status, 401)
            expect(name + ": challenge", 'www-authenticate: basic realm="kestra-web"' in text.lower(), True)
        expect("a client certificate nobody signed", curl(base + "/metrics", *RIGHT, *ROGUE)[0], 0)
        expect("plain HTTP to the TLS port", curl(base.replace("https:", "http:") + "/metrics", *RIGHT)[0], 0)
    finally:
        stop(web)
    web, base = start_web(program, "required.yml", folder)
    try:
        expect("the client certificate", curl(base + "/metrics", *RIGHT, *CLIENT)[0], 200)
        expect("no client certificate where one is required", curl(base + "/metrics", *RIGHT)[0], 0)
        expect("a client certificate nobody signed", curl(base + "/metrics", *RIGHT, *ROGUE)[0], 0)
        expect("TLS 1.2 below min_version", curl(base + "/metrics", *RIGHT, *CLIENT, "--tls-max", "1.2")[0], 0)
    finally:
        stop(web)
    check_flood(program, folder)
    malformed = subprocess.run([program, "--listen", "127.0.0.1:0", "--web-config", "malformed.yml", folder],
                               capture_output=True, text=True, timeout=10)
    expect("malformed configuration: exit status", malformed.returncode, 1)
    expect("malformed configuration: message", malformed.stderr,
           "kestra-web: web configuration malformed.yml: tls_server_config: cert_file missing\n")


def check_flood(program, folder):
    """Wrong passwords that each cost bcrypt a fifth of a second or more hold up
    neither the server nor a scraper whose login was verified before; the
    ones that find too many checks waiting get 503, and a stop while checks
    wait is a clean one."""
    web, base = start_web(program, "slow.yml", folder)
    try:
        expect("right login", curl(base + "/metrics", *RIGHT)[0], 200)
        flood = wrong_password_flood(base + "/metrics", 24)
        time.sleep(0.5)  # the flood's requests wait for their checks
        started = time.monotonic()
        expect("remembered login during the flood", curl(base + "/metrics", *RIGHT)[0], 200)
        expect("answered within 2 s during the flood", time.monotonic() - started < 2, True)
        print("flood: right login in %.2f s" % (time.monotonic() - started))
        statuses = {status_and_text(request.communicate(timeout=20)[0])[0] for request in flood}
        expect("the flood's answers", statuses - {401, 503}, set())
        expect("the flood's checked logins refused", 401 in statuses, True)
        flood = wrong_password_flood(base + "/metrics", 8)
        time.sleep(0.5)
    finally:
        expect("exit status of a stop while checks wait", stop(web), 0)
        for request in flood:
            request.wait(20)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def query(port, expression):
    """The samples of an instant query, straight to loopback (no proxy)."""
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    url = f"http://127.0.0.1:{port}/api/v1/query?query=" + urllib.parse.quote(expression)
    try:
        return json.load(opener.open(url, timeout=5))["data"]["result"]
    except OSError:
        return []


def scrape_job(name, target, password):
    return (f"  - job_name: {name}\n    scheme: https\n"
            f"    basic_auth:\n      username: scraper\n      password: '{password}'\n"
            "    tls_config:\n      ca_file: ca.crt\n      cert_file: client.crt\n      key_file: client.key\n"
            f"    static_configs:\n      - targets: ['{target}']\n")


def check_with_prometheus(program, folder):
    web, base = start_web(program, "required.yml", folder)
    target = base.split("//")[1]
    port = free_port()
    with open("prometheus.yml", "w") as config:
        config.write("global:\n  scrape_interval: 1s\nscrape_configs:\n" + scrape_job("kestra", target, "correct horse") +
                     scrape_job("kestra-wrong-password", target, "wrong"))
    prometheus = subprocess.Popen(["prometheus", "--config.file=prometheus.yml", "--storage.tsdb.path=data",
                                   f"--web.listen-address=127.0.0.1:{port}", "--log.level=warn"],
                                  stdout=subprocess.DEVNULL, stderr=open("prometheus.log", "w"))
    try:
        wanted = {'up{job="kestra"}': "1", 'kestra_folder_up{job="kestra"}': "1",
                  'up{job="kestra-wrong-password"}': "0"}
        seen = {}
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and seen != wanted:
            time.sleep(0.5)
            seen = {expression: samples[0]["value"][1] if len(samples) == 1 else None
                    for expression, samples in ((e, query(port, e)) for e in wanted)}
        expect("what Prometheus scraped", seen, wanted)
    finally:
        stop(prometheus)
        stop(web)


def main():
    mode, program, writer, source = sys.argv[1:5]
    needed = "curl" if mode == "curl" else "prometheus"
    if not shutil.which(needed):
        print(needed + " is not installed: skipped")
        return SKIP
    work = tempfile.mkdtemp(prefix="kestra-tls-")
    try:
        made = subprocess.run([os.path.join(source, "tests/programs/servers/web/make_test_certs.sh"), work])
        if made.returncode != 0:
            return made.returncode
        folder = subprocess.run([writer, work], check=True, capture_output=True, text=True).stdout.strip()
        os.chdir(work)  # the configurations name their files relative to their folder
        for name, text in CONFIGS.items():
            with open(name, "w") as config:
                config.write(text)
            os.chmod(name, 0o640)  # as kestra-web asks of a file with logins
        (check_with_curl if mode == "curl" else check_with_prometheus)(program, folder)
        print("kestra-web over HTTPS with logins: as expected with " + needed)
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

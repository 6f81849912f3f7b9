#!/usr/bin/python3
"""The real clients of the UPS network protocol, Debian's upsc, upscmd and
upsmon and python3-nut's PyNUT, against kestra-upsd serving the real agent's
folder with kestra-sim units on loopback, in plain text and over STARTTLS.
One case a run, so that CTest runs them side by side:

  clients_test.py CASE BIN_DIR TREE_OCTET PORT_BASE SLOT

(the programs' folder, and the address block and slot as in
tests/integration/harness.h; run through run_isolated.sh, as the units need
UDP port 161). Exit status 0 when the case passes, 1 when it fails, 77 when
the clients are not installed, or upsmon cannot start here."""
import os
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_units import AgentUnits, Slot  # noqa: E402
from nut_servers import NUT_PROGRAMS, daemons_denied, missing_reference, start_kestra_upsd  # noqa: E402
from protocol_session import Session  # noqa: E402
from tls_certificates import CLIENT_NICKNAME, SERVER_NAME, Authority, missing_tools, nss_database  # noqa: E402
from workspace import wait_until, write  # noqa: E402

# upsmon's pace: it asks every POLLFREQ seconds, and a secondary waits
# HOSTSYNC seconds for a primary's FSD before it shuts down on its own.
POLLFREQ = 1
HOSTSYNC = 3
# Seconds a change takes from the unit to a client: the agent's next visit
# and table, the server's next read of it, a little scheduling.
PASSAGE = 3

USERS = """[admin]
  password = secret
  upsmon primary
  instcmds = test.system.start
[watcher]
  password = watchword
  upsmon secondary
"""
# A unit on battery at second 12, its battery low at 18.
LOW_BATTERY = ("unit rack ups-mib charge=100\n"
               "at 12 rack input_voltage=0 output_source=battery charge=60\n"
               "at 18 rack charge=20 runtime=4 battery=low\n")
NOTIFICATIONS = ("ONLINE", "ONBATT", "LOWBATT", "FSD", "COMMOK", "COMMBAD", "SHUTDOWN", "NOCOMM")

# The SetRequest of upsTestId.0 := upsWellKnownTests.3 (general systems
# test, RFC 1628) the agent sends for test.system.start, as kestra-sim logs
# it (tests/support/agent_requests.h, TestCommand(3)).
SELF_TEST_REQUEST = "SetRequest upsTestId.0=1.3.6.1.2.1.33.1.7.7.3 -> noError"
SELF_TEST_BYTES = bytes([
    0x30, 0x35, 0x02, 0x01, 0x00, 0x04, 0x06, *b"public",  # SNMPv1, community
    0xA3, 0x28,                                            # SetRequest-PDU
    0x02, 0x04, 0x6E, 0x28, 0x4F, 0x9E,                    # request-id
    0x02, 0x01, 0x00, 0x02, 0x01, 0x00,                    # error-status, error-index
    0x30, 0x1A, 0x30, 0x18,                                # bindings; one binding
    0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x07, 0x01, 0x00,  # upsTestId.0
    0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x07, 0x07, 0x03,  # 1.3.6.1.2.1.33.1.7.7.3
]).hex().upper()


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(*arguments):
    """A client run to its end: (exit status, stdout, stdout and stderr)."""
    result = subprocess.run(arguments, capture_output=True, text=True, timeout=30)
    return result.returncode, result.stdout, result.stdout + result.stderr


class StatusWatch(threading.Thread):
    """Asks the server for a unit's ups.status every 0.1 s, as a client
    would, and keeps the time each new value was first seen."""

    def __init__(self, port, ups):
        super().__init__(daemon=True)
        self.session, self.ups = Session(port, ups), ups
        self.changes = []  # (time.time(), status)
        self.running = True
        self.start()

    def run(self):
        while self.running:
            try:
                reply = self.session.ask(f"GET VAR {self.ups} ups.status")
            except OSError:  # the server has gone at the end of the test
                return
            status = reply.split('"')[1] if reply.startswith("VAR ") else reply.strip()
            if not self.changes or self.changes[-1][1] != status:
                self.changes.append((time.time(), status))
            time.sleep(0.1)

    def first(self, word):
        """When ups.status first held `word`, or None."""
        return next((when for when, status in self.changes if word in status.split()), None)


class Upsmon:
    """Debian's upsmon in the foreground on one unit, as `role` (primary or
    secondary), its notifications and shutdown written to files with their
    time. It gets a /run of its own, where it keeps its PID file whatever
    NUT_ALTPIDPATH says, so that several run side by side."""

    def __init__(self, units, name, monitor, user, password, role, settings=""):
        self.folder = os.path.join(units.path, name)
        os.mkdir(self.folder)
        self.notes = os.path.join(self.folder, "notes")
        self.shutdown = os.path.join(self.folder, "shutdown")
        self.powerdown_flag = os.path.join(self.folder, "killpower")
        write(os.path.join(self.folder, "notify.sh"),
              f'#!/bin/sh\necho "$(date +%s.%N) $NOTIFYTYPE" >> {self.notes}\n', 0o755)
        write(os.path.join(self.folder, "upsmon.conf"), "".join([
            f"MONITOR {monitor} 1 {user} {password} {role}\n",
            "MINSUPPLIES 1\n",
            f"SHUTDOWNCMD \"/bin/sh -c 'date +%s.%N >> {self.shutdown}'\"\n",
            f"NOTIFYCMD {self.folder}/notify.sh\n",
            *(f"NOTIFYFLAG {kind} EXEC\n" for kind in NOTIFICATIONS),
            f"POLLFREQ {POLLFREQ}\nPOLLFREQALERT {POLLFREQ}\nHOSTSYNC {HOSTSYNC}\nDEADTIME {POLLFREQ * 3}\n",
            f"POWERDOWNFLAG {self.powerdown_flag}\nFINALDELAY 0\nRUN_AS_USER root\n",
            settings,
        ]), 0o640)
        env = {"NUT_CONFPATH": self.folder, "NUT_STATEPATH": self.folder, "NUT_ALTPIDPATH": self.folder}
        self.log_name = f"upsmon-{name}.log"
        units.start(["unshare", "--mount", "sh", "-c",
                     f"mount -t tmpfs none /run && mkdir /run/nut && exec {NUT_PROGRAMS}/upsmon -F -D"],
                    self.log_name, **env)

    def notifications(self):
        """[(time, type)] in order."""
        return [(float(when), kind) for when, kind in (line.split() for line in complete_lines(self.notes))]

    def noted(self, kind):
        return next((when for when, noted in self.notifications() if noted == kind), None)

    def shutdown_time(self):
        lines = complete_lines(self.shutdown)
        return float(lines[0]) if lines else None


def complete_lines(path):
    """The lines of `path` that have their end: a command may be writing the last one."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line for line in f if line.endswith("\n")]


def served(units, names, scenario, options=()):
    """Starts the units and the agent, waits until every unit is live, and
    starts kestra-upsd on the agent's folder with the test's users and
    further `options`; its port."""
    units.start_units(scenario, names)
    check(units.wait_for_units(lambda shown: all(u["last_heard"] and u["communication"] == "ok" and
                                                 u["charge"] is not None for u in shown), 30),
          "the agent did not show every unit live")
    users = os.path.join(units.path, "upsd.users")
    write(users, USERS, 0o640)
    return start_kestra_upsd(units, os.path.join(units.bin, "kestra-upsd"), [units.folder], users, options)


def numeric(value):
    return float(value) if value is not None else None


def upsc_and_pynut(units):
    """upsc -l lists every unit; upsc and PyNUT show the values kestra-status shows."""
    import PyNUT
    port = served(units, ["Server room", "Rack"],
                    "unit room ups-mib input_voltage=231 output_voltage=229 load=35 charge=91 runtime=40"
                    " temperature=27\n"
                    "unit rack vendor-card input_voltage=221 output_voltage=219 load=48 charge=80 runtime=30"
                    " temperature=31 input_frequency=60 output_frequency=60\n")
    # An SNMP unit gives its run time to every fifth poll only; until then
    # kestra-upsd leaves battery.runtime out.
    check(units.wait_for_units(lambda shown: all(u["runtime_seconds"] for u in shown), 30),
          "the agent did not show every unit's run time")
    address = f"127.0.0.1:{port}"
    # kestra-upsd reads the table once a second: give it that read too.
    check(wait_until(lambda: all("battery.runtime:" in run("upsc", f"{ups}@{address}")[1]
                                 for ups in ("Server_room", "Rack")), 5),
          "kestra-upsd did not serve every unit's run time")
    status, listed, _ = run("upsc", "-l", address)
    check(status == 0 and sorted(listed.split()) == ["Rack", "Server_room"], f"upsc -l: {status} {listed!r}")
    client = PyNUT.PyNUTClient(host="127.0.0.1", port=port)
    check(sorted(client.GetUPSList()) == [b"Rack", b"Server_room"], f"PyNUT: {client.GetUPSList()}")
    shown = {unit["name"]: unit for unit in units.status()["units"]}
    fields = {"input.voltage": "input_voltage", "output.voltage": "output_voltage", "ups.load": "load",
              "battery.charge": "charge", "battery.runtime": "runtime_seconds",
              "battery.temperature": "temperature", "input.frequency": "input_frequency",
              "output.frequency": "output_frequency"}
    for display, ups in (("Server room", "Server_room"), ("Rack", "Rack")):
        status, text, _ = run("upsc", f"{ups}@{address}")
        check(status == 0, f"upsc {ups}: {status} {text}")
        values = dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)
        for variable, field in fields.items():
            check(numeric(values.get(variable)) == numeric(shown[display][field]),
                  f"upsc {ups} {variable}: {values.get(variable)!r}, kestra-status {shown[display][field]!r}")
        check(values.get("ups.status") == "OL", f"upsc {ups} ups.status: {values.get('ups.status')!r}")
        check(values.get("device.type") == "ups", f"upsc {ups} device.type: {values.get('device.type')!r}")
        pynut = {name.decode(): value.decode() for name, value in client.GetUPSVars(ups).items()}
        check(pynut == values, f"PyNUT {ups}: {pynut} differs from upsc's {values}")


def upscmd_starts_the_self_test(units):
    """upscmd -w starts the self-test, which reaches the unit as the exact
    SetRequest; a wrong password and a command not in instcmds are refused."""
    port = served(units, ["rack"], "unit rack ups-mib test_seconds=30\n")
    ups = f"rack@127.0.0.1:{port}"
    status, listed, _ = run("upscmd", "-l", ups)
    check(status == 0 and "test.system.start" in listed, f"upscmd -l: {status} {listed}")
    status, _, text = run("upscmd", "-u", "admin", "-p", "wrong", ups, "test.system.start")
    check(status != 0 and "ACCESS-DENIED" in text, f"a wrong password: {status} {text}")
    refused = next((line.split()[0] for line in listed.splitlines()[1:]
                    if line.split() and line.split()[0] not in ("test.system.start",)), None)
    if refused:
        status, _, text = run("upscmd", "-u", "admin", "-p", "secret", ups, refused)
        check(status != 0 and "ACCESS-DENIED" in text, f"{refused}, not in instcmds: {status} {text}")
    status, _, text = run("upscmd", "-u", "watcher", "-p", "watchword", ups, "test.system.start")
    check(status != 0 and "ACCESS-DENIED" in text, f"a user without instcmds: {status} {text}")
    check(not units.log("commands.log"), "a refused command reached the unit:\n" + units.log("commands.log"))
    status, _, text = run("upscmd", "-u", "admin", "-p", "secret", "-w", ups, "test.system.start")
    check(status == 0 and "SUCCESS" in text, f"upscmd -w test.system.start: {status} {text}")
    check(wait_until(lambda: units.log("commands.log"), 5), "the unit received no command")
    lines = units.log("commands.log").splitlines()
    check(len(lines) == 1 and f"\t127.{units.slot.tree_octet}." in lines[0] and SELF_TEST_REQUEST in lines[0]
          and lines[0].endswith("\t" + SELF_TEST_BYTES), f"not the self-test's SetRequest: {lines}")


def secondary_shuts_down_on_low_battery(units):
    """A secondary notes ONBATT and LOWBATT and shuts down after the low
    battery, within POLLFREQ + HOSTSYNC + PASSAGE, never before it."""
    port = served(units, ["rack"], LOW_BATTERY)
    took = secondary_shutdown(units, port, "rack", PASSAGE, 40)
    print(f"shut down {took:.1f} s after LB was served")


def secondary_shutdown(units, port, ups, passage, limit):
    """A secondary upsmon on `ups` of the server on `port`, whose battery runs
    low within `limit` seconds: it notes ONBATT and LOWBATT and shuts down
    within POLLFREQ + HOSTSYNC + `passage` after LB was served, never before.
    The seconds it took."""
    watch = StatusWatch(port, ups)
    upsmon = Upsmon(units, "secondary", f"{ups}@127.0.0.1:{port}", "watcher", "watchword", "secondary")
    check(wait_until(lambda: upsmon.shutdown_time(), limit), "no shutdown; notes: " + str(upsmon.notifications()))
    low = watch.first("LB")
    check(low is not None and watch.first("OB") is not None, f"ups.status: {watch.changes}")
    check(upsmon.noted("ONBATT") and upsmon.noted("LOWBATT"), f"notes: {upsmon.notifications()}")
    took = upsmon.shutdown_time() - low
    check(0 <= took <= POLLFREQ + HOSTSYNC + passage, f"shut down {took:.1f} s after LB was served")
    return took


def communication_loss_and_return(units):
    """A unit whose communication the scenario cuts: COMMBAD, then COMMOK."""
    # One listed unit: the agent takes it for lost 17.28 s after it went silent.
    port = served(units, ["rack"], "unit rack ups-mib\nat 6 rack answering=no\nat 28 rack answering=yes\n")
    upsmon = Upsmon(units, "secondary", f"rack@127.0.0.1:{port}", "watcher", "watchword", "secondary")
    check(wait_until(lambda: upsmon.noted("COMMOK"), 45), f"no COMMOK; notes: {upsmon.notifications()}")
    bad, ok = upsmon.noted("COMMBAD"), upsmon.noted("COMMOK")
    check(bad is not None and bad < ok, f"notes: {upsmon.notifications()}")
    check(upsmon.shutdown_time() is None, "shut down on a unit last seen on line")


def primary_waits_for_the_secondary(units):
    """On a low battery the primary sets FSD; the secondary shuts down first,
    the primary after it."""
    port = served(units, ["rack"], LOW_BATTERY)
    watch = StatusWatch(port, "rack")
    monitor = f"rack@127.0.0.1:{port}"
    primary = Upsmon(units, "primary", monitor, "admin", "secret", "primary")
    secondary = Upsmon(units, "secondary", monitor, "watcher", "watchword", "secondary")
    probe = Session(port, "rack")
    check(wait_until(lambda: probe.ask("GET NUMLOGINS rack") == "NUMLOGINS rack 2\n", 10),
          "the two upsmon did not log in")
    check(wait_until(lambda: primary.shutdown_time(), 40), "the primary did not shut down; notes: "
          f"{primary.notifications()}, secondary's: {secondary.notifications()}")
    low, forced = watch.first("LB"), watch.first("FSD")
    check(low is not None and forced is not None and forced >= low, f"ups.status: {watch.changes}")
    check(secondary.noted("FSD") is not None, f"secondary's notes: {secondary.notifications()}")
    first, last = secondary.shutdown_time(), primary.shutdown_time()
    check(first is not None and low <= first < last <= forced + HOSTSYNC + PASSAGE,
          f"LB at {low}, FSD at {forced}, the secondary shut down at {first}, the primary at {last}")
    check(os.path.exists(primary.powerdown_flag), "the primary wrote no power-down flag")


def reordered_lists_keep_each_units_state(units):
    """Unit_1 (the slot's first address) on battery with its battery low,
    Unit_2 on line. The agent reads its unchanged lists again: nothing
    changes for the clients. Then the lines of both lists are swapped and
    the agent reads them again: until it has heard both units in their new
    rows, upsc and upsmon never see Unit_2 on battery or Unit_1 on line."""
    port = served(units, ["Unit_1", "Unit_2"],
                  "unit one ups-mib input_voltage=0 output_source=battery charge=20 runtime=3 battery=low\n"
                  "unit two ups-mib charge=100\n")
    first, second = StatusWatch(port, "Unit_1"), StatusWatch(port, "Unit_2")
    secondary = Upsmon(units, "secondary", f"Unit_2@127.0.0.1:{port}", "watcher", "watchword", "secondary")
    check(wait_until(lambda: first.changes and second.changes, 10), "the server did not answer")

    def reload_lists():
        status, _, text = run(os.path.join(units.bin, "kestra-cmd"), units.folder, "reload-lists")
        check(status == 0, f"kestra-cmd reload-lists: {status} {text}")

    def heard_since(moment):
        return units.wait_for_units(lambda shown: all(u["last_heard"] and u["last_heard"] > moment for u in shown), 20)

    reload_lists()
    check(heard_since(time.strftime("%Y-%m-%d %H:%M:%S")), "the agent did not hear both units after the reload")
    addresses = [units.slot.address(0), units.slot.address(1)]
    write(units.folder + "IPList.txt", "".join(a + "\r\n" for a in reversed(addresses)))
    write(units.folder + "UPSNameList.txt", "Unit_2\r\nUnit_1\r\n")
    reload_lists()
    check(heard_since(time.strftime("%Y-%m-%d %H:%M:%S")), "the agent did not hear both units in their new rows")
    time.sleep(2)  # the server's next reading, and the watches' next questions
    first.running = second.running = False
    check([status for _, status in first.changes] == ["OB LB"], f"Unit_1 (127.T.S.2) was served {first.changes}")
    check([status for _, status in second.changes] == ["OL"], f"Unit_2 (127.T.S.3) was served {second.changes}")
    status, text, _ = run("upsc", f"Unit_2@127.0.0.1:{port}", "ups.status")
    check(status == 0 and text == "OL\n", f"upsc Unit_2 ups.status: {status} {text!r}")
    check(not secondary.noted("ONBATT") and not secondary.noted("LOWBATT") and secondary.shutdown_time() is None,
          f"upsmon on Unit_2 saw it on battery: {secondary.notifications()}")
    log = units.log("kestra-upsd.log")
    check("Unit_2 (" + addresses[1] + "): ups.status OL ->" not in log, "Unit_2's status changed:\n" + log)


def tls_settings(database, identity=False):
    """upsmon.conf's lines for TLS only, with the server's certificate
    checked against the database's authority, and the client's certificate
    shown from it when `identity`."""
    return "".join([f"CERTPATH {database}\n", f'CERTHOST 127.0.0.1 "{SERVER_NAME}" 1 1\n',
                    "CERTVERIFY 1\nFORCESSL 1\n", f'CERTIDENT "{CLIENT_NICKNAME}" ""\n' if identity else ""])


def secondary_shuts_down_over_tls(units):
    """upsmon with CERTVERIFY and FORCESSL monitors over STARTTLS and shuts
    down on a low battery as it does in plain text; upsc reads the unit over
    STARTTLS too (it tries TLS by itself, without checking the certificate)."""
    authority = Authority(os.path.join(units.path, "certificates"))
    port = served(units, ["rack"], LOW_BATTERY, authority.server_arguments())
    database = nss_database(os.path.join(units.path, "nss"), authority)
    upsmon = Upsmon(units, "secondary", f"rack@127.0.0.1:{port}", "watcher", "watchword", "secondary",
                    tls_settings(database))
    check(wait_until(lambda: "Connected to NUT server 127.0.0.1 in SSL" in units.log(upsmon.log_name), 10),
          "upsmon did not connect over TLS:\n" + units.log(upsmon.log_name))
    status, text, everything = run("upsc", f"rack@127.0.0.1:{port}", "ups.status")
    check(status == 0 and text.split() and text.split()[0] in ("OL", "OB") and "in SSL" in everything,
          f"upsc over STARTTLS: {status} {everything}")
    check(wait_until(lambda: upsmon.shutdown_time(), 40), "no shutdown; notes: " + str(upsmon.notifications()))
    check(upsmon.noted("ONBATT") and upsmon.noted("LOWBATT"), f"notes: {upsmon.notifications()}")
    check("TLS handshake failed" not in units.log("kestra-upsd.log"), units.log("kestra-upsd.log"))


def upsmon_refuses_a_server_of_another_authority(units):
    """A server certificate that upsmon's database does not trust: upsmon
    ends the handshake and never logs in."""
    trusted = Authority(os.path.join(units.path, "trusted"))
    other = Authority(os.path.join(units.path, "other"))
    port = served(units, ["rack"], "unit rack ups-mib\n", other.server_arguments())
    upsmon = Upsmon(units, "secondary", f"rack@127.0.0.1:{port}", "watcher", "watchword", "secondary",
                    tls_settings(nss_database(os.path.join(units.path, "nss"), trusted)))
    check(wait_until(lambda: "TLS handshake failed" in units.log("kestra-upsd.log"), 15),
          "upsmon did not end the handshake:\n" + units.log(upsmon.log_name) + units.log("kestra-upsd.log"))
    probe = Session(port, "rack")
    check(probe.ask("GET NUMLOGINS rack") == "NUMLOGINS rack 0\n", "upsmon logged in to a server it cannot trust")
    check("Certificate validation failed for 127.0.0.1" in units.log(upsmon.log_name), units.log(upsmon.log_name))


def client_certificate_before_login(units):
    """With --tls-client-ca, upsmon showing a certificate of the authority
    (CERTIDENT) logs in; one without it is refused at LOGIN."""
    authority = Authority(os.path.join(units.path, "certificates"))
    port = served(units, ["rack"], "unit rack ups-mib\n",
                  authority.server_arguments() + ["--tls-client-ca", authority.file("ca.crt")])
    monitor = f"rack@127.0.0.1:{port}"
    shown = nss_database(os.path.join(units.path, "nss-shown"), authority, holder=authority)
    Upsmon(units, "certified", monitor, "watcher", "watchword", "secondary", tls_settings(shown, identity=True))
    probe = Session(port, "rack")
    check(wait_until(lambda: probe.ask("GET NUMLOGINS rack") == "NUMLOGINS rack 1\n", 15),
          "upsmon with a client certificate did not log in:\n" + units.log("upsmon-certified.log"))
    bare = Upsmon(units, "uncertified", monitor, "watcher", "watchword", "secondary",
                  tls_settings(nss_database(os.path.join(units.path, "nss-bare"), authority)))
    check(wait_until(lambda: "ACCESS-DENIED" in units.log(bare.log_name), 15),
          "upsmon without a client certificate was not refused:\n" + units.log(bare.log_name))
    check(probe.ask("GET NUMLOGINS rack") == "NUMLOGINS rack 1\n", "upsmon without a certificate logged in")


CASES = {case.__name__: case for case in (upsc_and_pynut, upscmd_starts_the_self_test,
                                           secondary_shuts_down_on_low_battery, communication_loss_and_return,
                                           primary_waits_for_the_secondary, secondary_shuts_down_over_tls,
                                           upsmon_refuses_a_server_of_another_authority,
                                           client_certificate_before_login, reordered_lists_keep_each_units_state)}
# The cases that run upsmon, which sets its groups as it starts.
UPSMON_CASES = {secondary_shuts_down_on_low_battery, communication_loss_and_return, primary_waits_for_the_secondary,
                secondary_shuts_down_over_tls, upsmon_refuses_a_server_of_another_authority,
                client_certificate_before_login, reordered_lists_keep_each_units_state}
# The cases over TLS, which make certificates and NSS databases.
TLS_CASES = {secondary_shuts_down_over_tls, upsmon_refuses_a_server_of_another_authority,
             client_certificate_before_login}


def main(case, bin_dir, tree_octet, port_base, slot):
    why = missing_reference() or (daemons_denied() if CASES[case] in UPSMON_CASES else None)
    why = why or (missing_tools() if CASES[case] in TLS_CASES else None)
    try:
        import PyNUT  # noqa: F401
    except ImportError:
        why = why or "PyNUT not installed (Debian python3-nut)"
    if why:
        print(why + ": skipped")
        return 77
    return run_case(CASES[case], AgentUnits(bin_dir, Slot(tree_octet, port_base, slot)))


def run_case(case, units):
    """Runs `case` on `units` and stops them, with their logs when it fails;
    the exit status, 0 when it passed and 1 when it failed."""
    try:
        case(units)
    except Failure as failure:
        print(f"{case.__name__}: {failure}")
        units.stop(show_logs=True)
        return 1
    except BaseException:
        units.stop(show_logs=True)
        raise
    units.stop()
    print(f"{case.__name__}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:6]))

#!/usr/bin/python3
"""One table of protocol cases sent to Debian's own upsd (dummy-ups units fed
kestra-upsd's values) and to kestra-upsd (serving the real agent's folder with kestra-sim units),
both offering STARTTLS with the same certificate, in plain text and inside
TLS: the replies must be the same, byte for byte, once names, descriptions and
versions are set aside. The differences on purpose are listed below with
their reason and kestra-upsd's reply; any other difference fails.

Debian's upsd 2.8.0 has no line length limit: a line of 8 MB is read whole
and answered as any other ("GET VAR UPS-A xxx...x" gets ERR VAR-NOT-SUPPORTED,
and the connection goes on). kestra-upsd bounds a connection's buffer
instead: see the case "line over the limit".

  conformance_test.py BIN_DIR TREE_OCTET PORT_BASE SLOT
(the programs' folder, and the address block and slot as in
tests/integration/harness.h; run through run_isolated.sh).
Exit status 0 when all agree, 1 on a difference, 77 when Debian's server is
not installed or cannot start here."""
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from nut_servers import ReferenceServer, daemons_denied, missing_reference, start_kestra_upsd  # noqa: E402
from agent_units import AgentUnits, Slot  # noqa: E402
from protocol_session import Session  # noqa: E402
from tls_certificates import SERVER_NICKNAME, Authority, missing_tools, nss_database  # noqa: E402
from workspace import wait_until, write  # noqa: E402

LIVE = "UPS-A"    # on line, every value
STALE = "spare"   # never heard from; on the reference, a driver that stopped answering
SCENARIO = """unit live ups-mib input_voltage=231 output_voltage=229 load=35 charge=91 runtime=40 temperature=27
unit spare ups-mib answering=no
"""
USERS = """[admin]
  password = secret
  upsmon primary
  instcmds = test.system.start
[watcher]
  password = "pass word"
  upsmon secondary
"""
LOGIN_ADMIN = b"USERNAME admin\nPASSWORD secret\n"
LOGIN_WATCHER = b'USERNAME watcher\nPASSWORD "pass word"\n'
LIMIT = 1024  # kestra-upsd's longest line, without its end


def line_of(length):
    """A GET VAR line of `length` bytes before its '\\n'."""
    head = f"GET VAR {LIVE} ".encode()
    return head + b"x" * (length - len(head)) + b"\n"


# (case, request): each sent on a connection of its own, then NETVER.
CASES = [
    ("VER", b"VER\n"),
    ("VER with a word", b"VER x\n"),
    ("NETVER", b"NETVER\n"),
    ("PROTVER", b"PROTVER\n"),
    ("HELP", b"HELP\n"),
    ("HELP with a word", b"HELP me\n"),
    ("unknown command", b"FROB\n"),
    ("empty line", b"\n"),
    ("blank line", b" \t \n"),
    ("comment only", b"# nothing\n"),
    ("LIST alone", b"LIST\n"),
    ("LIST of an unknown kind", b"LIST FOO\n"),
    ("LIST UPS", b"LIST UPS\n"),
    ("list ups in lower case", b"list ups\n"),
    ("LIST VAR", f"LIST VAR {LIVE}\n".encode()),
    ("LIST VAR without a unit", b"LIST VAR\n"),
    ("LIST VAR of an unknown unit", b"LIST VAR nosuch\n"),
    ("LIST VAR of a stale unit", f"LIST VAR {STALE}\n".encode()),
    ("LIST VAR in lower case", f"list var {LIVE.lower()}\n".encode()),
    ("LIST RW", f"LIST RW {LIVE}\n".encode()),
    ("LIST CMD", f"LIST CMD {LIVE}\n".encode()),
    ("LIST CMD of an unknown unit", b"LIST CMD nosuch\n"),
    ("LIST ENUM", f"LIST ENUM {LIVE} ups.status\n".encode()),
    ("LIST ENUM of an unknown variable", f"LIST ENUM {LIVE} nosuch\n".encode()),
    ("LIST RANGE", f"LIST RANGE {LIVE} battery.charge\n".encode()),
    ("LIST RANGE without a variable", f"LIST RANGE {LIVE}\n".encode()),
    ("LIST CLIENT", f"LIST CLIENT {LIVE}\n".encode()),
    ("LIST CLIENT without a unit", b"LIST CLIENT\n"),
    ("LIST CLIENT of an unknown unit", b"LIST CLIENT nosuch\n"),
    ("GET alone", b"GET\n"),
    ("GET of an unknown kind", b"GET FOO\n"),
    ("GET VAR ups.status", f"GET VAR {LIVE} ups.status\n".encode()),
    ("GET VAR battery.charge", f"GET VAR {LIVE} battery.charge\n".encode()),
    ("GET VAR with extra words", f"GET VAR {LIVE} ups.status extra words\n".encode()),
    ("GET VAR without a variable", f"GET VAR {LIVE}\n".encode()),
    ("GET VAR of an unknown unit", b"GET VAR nosuch ups.status\n"),
    ("GET VAR of an unknown variable", f"GET VAR {LIVE} nosuch\n".encode()),
    ("GET VAR of a stale unit", f"GET VAR {STALE} ups.status\n".encode()),
    ("GET VAR in mixed case", f"get var {LIVE.lower()} UPS.Status\n".encode()),
    ("GET VAR quoted", f'GET VAR "{LIVE}" "ups.status"\n'.encode()),
    ("GET VAR escaped", b"GET VAR UPS\\-A ups\\.status\n"),
    ("GET VAR with a comment", f"GET VAR {LIVE} ups.status # why\n".encode()),
    ("GET VAR with tabs and CR LF", f"GET\tVAR\t{LIVE}\tups.status\r\n".encode()),
    ("GET VAR with runs of blanks", f"  GET   VAR {LIVE}    ups.status  \n".encode()),
    ("GET TYPE", f"GET TYPE {LIVE} ups.status\n".encode()),
    ("GET TYPE of a number", f"GET TYPE {LIVE} battery.charge\n".encode()),
    ("GET TYPE of an unknown variable", f"GET TYPE {LIVE} nosuch\n".encode()),
    ("GET DESC", f"GET DESC {LIVE} ups.status\n".encode()),
    ("GET DESC of an unknown variable", f"GET DESC {LIVE} nosuch\n".encode()),
    ("GET CMDDESC", f"GET CMDDESC {LIVE} test.system.start\n".encode()),
    ("GET CMDDESC of an unknown command", f"GET CMDDESC {LIVE} nosuch\n".encode()),
    ("GET UPSDESC", f"GET UPSDESC {LIVE}\n".encode()),
    ("GET UPSDESC of a stale unit", f"GET UPSDESC {STALE}\n".encode()),
    ("GET UPSDESC of an unknown unit", b"GET UPSDESC nosuch\n"),
    ("GET NUMLOGINS", f"GET NUMLOGINS {LIVE}\n".encode()),
    ("GET NUMLOGINS without a unit", b"GET NUMLOGINS\n"),
    ("GET NUMLOGINS of an unknown unit", b"GET NUMLOGINS nosuch\n"),
    ("USERNAME twice", b"USERNAME admin\nUSERNAME admin\n"),
    ("USERNAME without a name", b"USERNAME\n"),
    ("PASSWORD twice", b"PASSWORD x\nPASSWORD y\n"),
    ("PASSWORD without a password", b"PASSWORD\n"),
    ("LOGIN without a username", f"LOGIN {LIVE}\n".encode()),
    ("LOGIN without a password", f"USERNAME admin\nLOGIN {LIVE}\n".encode()),
    ("LOGIN with a wrong password", f"USERNAME admin\nPASSWORD bad\nLOGIN {LIVE}\n".encode()),
    ("LOGIN of an unknown user", f"USERNAME nobody\nPASSWORD secret\nLOGIN {LIVE}\n".encode()),
    ("LOGIN alone", b"LOGIN\n"),
    ("LOGIN counted and listed",
     LOGIN_ADMIN + f"LOGIN {LIVE}\nLOGIN {LIVE}\nGET NUMLOGINS {LIVE}\nLIST CLIENT {LIVE}\n".encode()),
    ("LOGIN of an unknown unit", LOGIN_ADMIN + b"LOGIN nosuch\n"),
    ("LOGIN with a quoted password", LOGIN_WATCHER + f"LOGIN {LIVE}\n".encode()),
    ("LOGOUT", b"LOGOUT\n"),
    ("LOGOUT after LOGIN", LOGIN_ADMIN + f"LOGIN {LIVE}\nLOGOUT\n".encode()),
    ("PRIMARY without a username", f"PRIMARY {LIVE}\n".encode()),
    ("PRIMARY and MASTER of a primary", LOGIN_ADMIN + f"PRIMARY {LIVE}\nMASTER {LIVE}\n".encode()),
    ("PRIMARY of a secondary", LOGIN_WATCHER + f"PRIMARY {LIVE}\n".encode()),
    ("PRIMARY of an unknown unit", LOGIN_ADMIN + b"PRIMARY nosuch\n"),
    ("FSD without a username", f"FSD {LIVE}\n".encode()),
    ("FSD of a secondary", LOGIN_WATCHER + f"LOGIN {LIVE}\nFSD {LIVE}\n".encode()),
    ("INSTCMD without a username", f"INSTCMD {LIVE} test.system.start\n".encode()),
    ("INSTCMD of an unknown command", LOGIN_ADMIN + f"INSTCMD {LIVE} nosuch.cmd\n".encode()),
    ("INSTCMD not in the user's instcmds", LOGIN_WATCHER + f"INSTCMD {LIVE} test.system.start\n".encode()),
    ("INSTCMD of an unknown unit", LOGIN_ADMIN + b"INSTCMD nosuch test.system.start\n"),
    ("INSTCMD without a command", LOGIN_ADMIN + f"INSTCMD {LIVE}\n".encode()),
    ("SET VAR without a username", f"SET VAR {LIVE} ups.status OB\n".encode()),
    ("SET VAR of a user without the right", LOGIN_ADMIN + f"SET VAR {LIVE} ups.status OB\n".encode()),
    ("SET without arguments", LOGIN_ADMIN + b"SET\nSET FOO\nSET VAR\n"),
    ("STARTTLS with a line behind it", b"STARTTLS\n"),
    ("TRACKING", b"TRACKING\n"),
    ("GET TRACKING", b"GET TRACKING\n"),
    ("SET TRACKING without a username", b"SET TRACKING ON\n"),
    ("SET TRACKING ON and OFF", LOGIN_ADMIN + b"SET TRACKING ON\nGET TRACKING\nSET TRACKING OFF\nGET TRACKING\n"),
    ("SET TRACKING of an unknown word", LOGIN_ADMIN + b"SET TRACKING MAYBE\n"),
    ("GET TRACKING of an unknown identifier", LOGIN_ADMIN + b"SET TRACKING ON\nGET TRACKING 1bc2\n"),
    ("an open quote", f'GET VAR "{LIVE} ups.status\n'.encode()),
    ("a final backslash", f"GET VAR {LIVE} ups.status\\\n".encode()),
    ("a NUL byte in a word", f"GET VAR {LIVE} ups.st\0atus\n".encode()),
    ("a line at the limit", line_of(LIMIT)),
    ("line over the limit", line_of(LIMIT + 1) + f"GET VAR {LIVE} ups.status\n".encode()),
    ("several lines at once", f"GET VAR {LIVE} ups.status\nGET VAR {LIVE} battery.charge\n".encode()),
]

# (case, request): each sent inside TLS on a connection of its own, after
# STARTTLS and its answer, then NETVER.
TLS_CASES = [
    ("over TLS: GET VAR", f"GET VAR {LIVE} ups.status\n".encode()),
    ("over TLS: LIST VAR", f"LIST VAR {LIVE}\n".encode()),
    ("over TLS: STARTTLS again", b"STARTTLS\n"),
    ("over TLS: STARTTLS again with a word", b"STARTTLS now\n"),
    ("over TLS: LOGIN counted and listed",
     LOGIN_ADMIN + f"LOGIN {LIVE}\nGET NUMLOGINS {LIVE}\nLIST CLIENT {LIVE}\n".encode()),
    ("over TLS: a wrong password", f"USERNAME admin\nPASSWORD bad\nLOGIN {LIVE}\n".encode()),
    ("over TLS: several lines at once", f"GET VAR {LIVE} ups.status\nGET VAR {LIVE} battery.charge\n".encode()),
]

# The differences on purpose: case -> (why, kestra-upsd's reply).
DIFFERENCES = {
    "LIST RW": ("every variable is read-only here: the units' values come from the agent, "
                "and the reference's test driver makes all of its variables writable",
                f"BEGIN LIST RW {LIVE}\nEND LIST RW {LIVE}\n".encode()),
    "GET TYPE": ("read-only, so no RW", f"TYPE {LIVE} ups.status STRING:32\n".encode()),
    "GET TYPE of a number": ("read-only, so no RW", f"TYPE {LIVE} battery.charge NUMBER\n".encode()),
    "LIST CMD": ("the commands the agent would send to this unit's kind, not the test driver's",
                 "".join(f"CMD {LIVE} {command}\n" for command in (
                     "calibrate.start", "calibrate.stop", "test.battery.stop", "test.system.start"))
                 .join([f"BEGIN LIST CMD {LIVE}\n", f"END LIST CMD {LIVE}\n"]).encode()),
    "LOGOUT": ("kestra-upsd closes the connection as soon as it has said goodbye; the reference "
               "still answers the lines sent behind LOGOUT before it closes",
               b"OK Goodbye\n<closed>"),
    "LOGOUT after LOGIN": ("as LOGOUT", b"OK\nOK\nOK\nOK Goodbye\n<closed>"),
    "INSTCMD not in the user's instcmds": ("the reference's test driver has no test.system.start and says so "
                                           "before it looks at the user's rights",
                                           b"OK\nOK\nERR ACCESS-DENIED\n"),
    "GET DESC of an unknown variable": ("no reply echoes a name this server does not know",
                                        b"ERR VAR-NOT-SUPPORTED\n"),
    "GET CMDDESC of an unknown command": ("no reply echoes a name this server does not know",
                                          b"ERR CMD-NOT-SUPPORTED\n"),
    "an open quote": ("an open quote is an error of its line; the reference reads on into the next line",
                      b"ERR INVALID-ARGUMENT\n"),
    "a final backslash": ("as an open quote", b"ERR INVALID-ARGUMENT\n"),
    "a NUL byte in a word": ("bytes inside words are kept; the reference drops a NUL",
                             b"ERR VAR-NOT-SUPPORTED\n"),
    "STARTTLS with a line behind it": ("a line sent behind STARTTLS, before its answer, could only be plain "
                                       "text passed off as the TLS session's: it is refused and the connection "
                                       "closed; the reference answers OK STARTTLS and takes the line for the "
                                       "start of the handshake",
                                       b"ERR INVALID-ARGUMENT\n<closed>"),
    "line over the limit": (f"a line longer than {LIMIT} bytes is refused with the protocol's TOO-LONG and "
                            "skipped to its end, so that a connection's buffer stays bounded; the reference "
                            "reads lines of any length",
                            f'ERR TOO-LONG\nVAR {LIVE} ups.status "OL"\n'.encode()),
}

# Each server's own variables: its driver's name and version, and the
# reference's test driver's maker, model and settings.
OWN_VARIABLE = re.compile(rb"^(VAR|RW) \S+ (driver\.\S+|device\.mfr|device\.model|ups\.mfr|ups\.model) .*\n",
                          re.MULTILINE)
DESCRIPTION = re.compile(rb'^((?:UPS|UPSDESC) \S+|(?:DESC|CMDDESC) \S+ \S+) "(?:[^"\\]|\\.)*"$', re.MULTILINE)


def normalise(case, reply):
    """Sets aside names, descriptions and versions: VER's reply, each
    server's own variables and the description texts."""
    if case.startswith("VER") and not reply.startswith(b"ERR"):
        return b"<version>\n"
    return DESCRIPTION.sub(rb'\1 "<description>"', OWN_VARIABLE.sub(b"", reply))


def transcripts(port, authority):
    """Each case's reply; a TLS case's begins with the answer to STARTTLS."""
    replies = {}
    for case, request in CASES + TLS_CASES:
        session = Session(port, LIVE)
        started = session.starttls(authority) if (case, request) in TLS_CASES else b""
        replies[case] = started + session.exchange(request)
        session.close()
    return replies


def kestra_values(port):
    """LIST VAR of the live unit on kestra-upsd, as name -> value."""
    session = Session(port, LIVE)
    reply = session.ask(f"LIST VAR {LIVE}")
    session.close()
    values = {}
    for line in reply.splitlines():
        match = re.match(rf'^VAR {re.escape(LIVE)} (\S+) "(.*)"$', line)
        if match and not match.group(1).startswith("driver."):
            values[match.group(1)] = match.group(2)
    return values


def main(bin_dir, tree_octet, port_base, slot):
    why = missing_reference() or daemons_denied() or missing_tools()
    if why:
        print(why + ": skipped")
        return 77
    units = AgentUnits(bin_dir, Slot(tree_octet, port_base, slot))
    users = os.path.join(units.path, "upsd.users")
    try:
        units.start_units(SCENARIO, [LIVE, STALE])
        assert units.wait_for_units(lambda shown: shown[0]["charge"] == 91 and shown[0]["runtime_seconds"],
                                    40), "the agent did not show the live unit's values"
        write(users, USERS, 0o640)
        authority = Authority(os.path.join(units.path, "certificates"))
        port = start_kestra_upsd(units, os.path.join(bin_dir, "kestra-upsd"), [units.folder], users,
                                 authority.server_arguments())
        values = kestra_values(port)
        assert values.get("ups.status"), f"kestra-upsd serves no ups.status for {LIVE}: {values}"
        ours = transcripts(port, authority.file("ca.crt"))
        database = nss_database(os.path.join(units.path, "nss"), authority, holder=authority, certificate="server")
        with ReferenceServer({LIVE: values, STALE: {"ups.status": "OL"}}, USERS, database,
                             SERVER_NICKNAME) as reference:
            reference.freeze_driver(STALE)
            session = Session(reference.port, LIVE)
            assert wait_until(lambda: session.ask(f"GET VAR {STALE} ups.status") == "ERR DATA-STALE\n", 20), \
                "the reference did not take its frozen driver's unit for stale"
            session.close()
            theirs = transcripts(reference.port, authority.file("ca.crt"))
    except BaseException:
        units.stop(show_logs=True)
        raise
    units.stop()

    failures = 0
    for case, _ in TLS_CASES:
        for server, replies in (("Debian's upsd", theirs), ("kestra-upsd", ours)):
            if not replies[case].startswith(b"OK STARTTLS\n") or b"<" in replies[case]:
                print(f"{case}: {server} did not answer inside TLS: {replies[case]!r}")
                failures += 1
    for case, _ in CASES + TLS_CASES:
        mine = normalise(case, ours[case])
        other = normalise(case, theirs[case])
        if case in DIFFERENCES:
            why, expected = DIFFERENCES[case]
            if ours[case] != expected:
                print(f"{case}: kestra-upsd's reply is not the one listed ({why})\n"
                      f"  expected {expected!r}\n  got      {ours[case]!r}")
                failures += 1
            elif mine == other:
                print(f"{case}: listed as a difference, but both servers agree: {mine!r}")
                failures += 1
            continue
        if mine != other:
            print(f"{case}: the replies differ\n  Debian's upsd {other!r}\n  kestra-upsd   {mine!r}")
            failures += 1
    print(f"{len(CASES) + len(TLS_CASES) - failures} passed, {failures} failed ({len(DIFFERENCES)} differences on purpose)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))

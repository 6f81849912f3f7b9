#!/usr/bin/python3
"""The README's upsmon.conf examples are whole configurations an
administrator can copy: only upsmon.conf's own keywords, a primary and a
secondary MONITOR line whose user, password and role the README's
upsd.users example grants, a shutdown command, and a NOTIFYCMD only with
NOTIFYFLAG lines that EXEC it (and, for upssched, an upssched.conf with its
CMDSCRIPT, PIPEFN, LOCKFN and AT lines).

  readme_upsmon_test.py README
"""
import re
import sys

# upsmon.conf(5) of Debian 12's nut-client.
KEYWORDS = {"DEADTIME", "FINALDELAY", "HOSTSYNC", "MINSUPPLIES", "MONITOR", "NOCOMMWARNTIME", "NOTIFYCMD",
            "NOTIFYFLAG", "NOTIFYMSG", "POLLFAIL_LOG_THROTTLE_MAX", "POLLFREQ", "POLLFREQALERT", "POWERDOWNFLAG",
            "RBWARNTIME", "RUN_AS_USER", "SHUTDOWNCMD", "CERTPATH", "CERTIDENT", "CERTHOST", "CERTVERIFY",
            "FORCESSL", "OFFDURATION", "OBLBDURATION", "SHUTDOWNEXIT", "DEBUG_MIN"}
REQUIRED = {"MONITOR", "MINSUPPLIES", "SHUTDOWNCMD"}
UPSSCHED_KEYWORDS = {"CMDSCRIPT", "PIPEFN", "LOCKFN", "AT"}


def code_blocks(text):
    return re.findall(r"^```[a-z]*\n(.*?)^```$", text, re.S | re.M)


def directives(block):
    """[(KEYWORD, rest of the line)] of a configuration block, comments left out."""
    lines = [line.strip() for line in block.splitlines()]
    return [tuple((line.split(None, 1) + [""])[:2]) for line in lines if line and not line.startswith("#")]


def users(text):
    """{user: (password, role)} of the README's upsd.users blocks."""
    found = {}
    for block in code_blocks(text):
        for name, body in re.findall(r"^\[([^\]]+)\]\n((?:[ \t]+.*\n?)*)", block, re.M):
            password = re.search(r"^\s*password\s*=\s*(\S+)", body, re.M)
            role = re.search(r"^\s*upsmon\s+(primary|secondary)", body, re.M)
            if password and role:
                found[name] = (password.group(1), role.group(1))
    return found


def faults_of(block, granted, upssched_blocks):
    found = directives(block)
    keywords = [keyword for keyword, _ in found]
    faults = ["unknown keyword " + k for k in keywords if k not in KEYWORDS]
    faults += ["no " + k for k in sorted(REQUIRED - set(keywords))]
    for keyword, rest in found:
        if keyword == "MONITOR":
            fields = rest.split()
            if len(fields) != 5:
                faults.append("MONITOR needs system, power value, user, password and role: " + rest)
            elif granted.get(fields[2]) != (fields[3], fields[4]):
                faults.append("upsd.users grants no %s %s with that password" % (fields[4], fields[2]))
        if keyword == "NOTIFYCMD":
            if not any(k == "NOTIFYFLAG" and "EXEC" in r.split()[-1].split("+") for k, r in found):
                faults.append("NOTIFYCMD without a NOTIFYFLAG ... EXEC line: it never runs")
            if rest.endswith("upssched") and not any(UPSSCHED_KEYWORDS <= {k for k, _ in directives(b)}
                                                     for b in upssched_blocks):
                faults.append("NOTIFYCMD upssched without an upssched.conf of CMDSCRIPT, PIPEFN, LOCKFN and AT")
    return faults


def main():
    with open(sys.argv[1]) as readme:
        text = readme.read()
    blocks = code_blocks(text)
    upsmon_blocks = [b for b in blocks if re.search(r"^MONITOR ", b, re.M)]
    upssched_blocks = [b for b in blocks if re.search(r"^CMDSCRIPT ", b, re.M)]
    roles = sorted(rest.split()[-1] for b in upsmon_blocks for k, rest in directives(b) if k == "MONITOR")
    granted = users(text)
    faults = [] if roles == ["primary", "secondary"] else ["not one primary and one secondary example: %s" % roles]
    for block in upsmon_blocks:
        faults += ["%s: %s" % (block.splitlines()[0], fault) for fault in faults_of(block, granted, upssched_blocks)]
    for fault in faults:
        print(fault)
    print("%d upsmon.conf examples, %d fault(s)" % (len(upsmon_blocks), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Host shutdown served from Windows: Debian's upsc and upsmon (Linux, on
loopback) against kestra-upsd.exe under Wine, which serves the working folder
of kestra-agent.exe under Wine watching kestra-sim units (the Linux build).
`upsc -l` lists the units, and a unit's low battery makes a secondary upsmon
run its shutdown command (a file written, never a real shutdown).

  upsd_under_wine_test.py WINDOWS_BUILD LINUX_BUILD TREE_OCTET AGENT_PORT

Units on 127.TREE_OCTET.201.x. Needs WINEPREFIX ready and root (the units'
UDP port 161, upsmon's private /run). Exit status 0 when it passes, 1 when it
fails, 77 when Debian's clients are not installed or upsmon cannot start here."""
import os
import shutil
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "programs", "servers", "upsd"))
from agent_units import AgentUnits, Slot, write_lines  # noqa: E402
from clients_test import USERS, check, run, run_case, secondary_shutdown  # noqa: E402
from nut_servers import daemons_denied, free_port, missing_reference, wait_for_port  # noqa: E402
from workspace import write  # noqa: E402

SLOT = 201
# The Windows agent under Wine takes some seconds to start and find its
# units; the power fails once it has, and a client notices within
# POLLFREQ + HOSTSYNC and the agent's and server's turns.
SCENARIO = ("unit rack ups-mib charge=100\n"
            "unit room vex load=21 charge=97 runtime=70\n"
            "at 40 rack input_voltage=0 output_source=battery charge=60\n"
            "at 46 rack charge=20 runtime=4 battery=low\n")
NAMES = ["Rack", "Server room"]
PASSAGE = 6  # the agent's visit and table, the server's next read, Wine's pace


def windows_path(path):
    """A path of this machine as Windows programs under Wine name it."""
    return "Z:" + path.replace("/", "\\")


class WineAgentUnits(AgentUnits):
    """The units watched by kestra-agent.exe under Wine in place of the Linux agent."""

    def __init__(self, windows_build, linux_build, slot):
        super().__init__(linux_build, slot)
        self.windows_build = windows_build

    def agent_command(self):
        for name in ("kestra-agent.exe", "English.txt"):
            shutil.copy(os.path.join(self.windows_build, name), self.path)
        write_lines(os.path.join(self.path, "UserPath.dat"), [windows_path(self.root), ","])
        return ["wine", os.path.join(self.path, "kestra-agent.exe"), str(self.slot.agent_port())]


def start_upsd_under_wine(units):
    """kestra-upsd.exe on a free loopback port, serving the agent's folder with
    the test's users; its port."""
    users = os.path.join(units.path, "upsd.users")
    write(users, USERS, 0o640)
    port = free_port()
    server = units.start(["wine", os.path.join(units.windows_build, "kestra-upsd.exe"), "--listen",
                          f"127.0.0.1:{port}", "--users", windows_path(users), windows_path(units.folder)],
                         "kestra-upsd.log")
    wait_for_port(port, server, limit=30)
    return port


def upsc_lists_and_secondary_shuts_down(units):
    """upsc -l lists both units, and a secondary upsmon shuts down on the rack's low battery."""
    units.start_units(SCENARIO, NAMES)
    check(units.wait_for_units(lambda shown: len(shown) == 2 and all(
        u["last_heard"] and u["communication"] == "ok" and u["charge"] is not None for u in shown), 35),
          "the Windows agent did not show every unit live")
    port = start_upsd_under_wine(units)
    address = f"127.0.0.1:{port}"
    status, listed, _ = run("upsc", "-l", address)
    check(status == 0 and sorted(listed.split()) == ["Rack", "Server_room"], f"upsc -l: {status} {listed!r}")
    print(f"upsc -l {address}: {' '.join(sorted(listed.split()))}")
    status, text, _ = run("upsc", f"Rack@{address}", "ups.status")
    check(status == 0 and text.strip() == "OL", f"upsc Rack ups.status before the power failure: {status} {text!r}")

    took = secondary_shutdown(units, port, "Rack", PASSAGE, 60)
    print(f"a secondary upsmon ran its shutdown command {took:.1f} s after kestra-upsd.exe served LB")


def main(windows_build, linux_build, tree_octet, agent_port):
    why = missing_reference() or daemons_denied()
    if why:
        print(why + ": skipped")
        return 77
    slot = Slot(tree_octet, int(agent_port) - SLOT * 4, SLOT)
    return run_case(upsc_lists_and_secondary_shuts_down, WineAgentUnits(windows_build, linux_build, slot))


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))

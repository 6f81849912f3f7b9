"""The real kestra-agent watching kestra-sim units on loopback, in a
temporary folder, as tests/integration/harness.h sets them up: the agent's
copy with its language file and UserPath.dat, the lists, and the simulator
with a scenario. Units need UDP port 161: run as root or through
tests/integration/run_isolated.sh."""
import json
import os
import shutil
import subprocess

from workspace import Workspace, wait_until


class Slot:
    """Addresses 127.T.S.2, 127.T.S.3, ... and agent ports of one test, T
    the build tree's octet and S the slot (see harness.h)."""

    def __init__(self, tree_octet, port_base, number):
        self.tree_octet, self.port_base, self.number = int(tree_octet), int(port_base), int(number)

    def address(self, unit):
        return f"127.{self.tree_octet}.{self.number}.{unit + 2}"

    def agent_port(self, agent=0):
        return self.port_base + self.number * 4 + agent


class AgentUnits(Workspace):
    """The agent and its units, started by start_units()."""

    def __init__(self, bin_dir, slot):
        super().__init__()
        self.bin, self.slot = bin_dir, slot
        self.root = os.path.join(self.path, "root") + "/"
        self.folder = self.root + str(slot.agent_port()) + "/"
        self.command_log = os.path.join(self.path, "commands.log")

    def start_units(self, scenario, names):
        """kestra-sim playing `scenario` with its units in order on the
        slot's addresses, listed under `names`, and the agent."""
        addresses = [self.slot.address(i) for i in range(len(names))]
        os.makedirs(self.folder)
        write_lines(self.folder + "IPList.txt", addresses)
        write_lines(self.folder + "UPSNameList.txt", names)
        with open(os.path.join(self.path, "scenario.scn"), "w") as f:
            f.write(scenario)
        self.start([os.path.join(self.bin, "kestra-sim"), "-v", "--addresses", ",".join(addresses),
                                "--command-log", self.command_log, os.path.join(self.path, "scenario.scn")], "sim.log")
        if not wait_until(lambda: "units ready" in self.log("sim.log"), 5):
            raise RuntimeError("kestra-sim did not start:\n" + self.log("sim.log"))
        self.start(self.agent_command(), "agent.log")

    def agent_command(self):
        """Puts the agent's copy, its language file and UserPath.dat into the
        workspace; the command that starts it."""
        shutil.copy(os.path.join(self.bin, "kestra-agent"), self.path)
        shutil.copy(os.path.join(self.bin, "English.txt"), self.path)
        write_lines(os.path.join(self.path, "UserPath.dat"), [self.root, ","])
        return [os.path.join(self.path, "kestra-agent"), str(self.slot.agent_port())]

    def status(self):
        """kestra-status --json of the agent's folder, or None."""
        result = subprocess.run([os.path.join(self.bin, "kestra-status"), "--json", self.folder],
                                capture_output=True, text=True)
        return json.loads(result.stdout) if result.returncode == 0 else None

    def wait_for_units(self, check, limit):
        """Waits until `check` holds for the list of units kestra-status shows."""
        return wait_until(lambda: (shown := self.status()) is not None and check(shown["units"]), limit)


def write_lines(path, lines):
    with open(path, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))


"""The shape of a simulated fleet: which units each agent watches, the
simulator's scenario for each agent's units, and the configuration texts of
Prometheus and Alertmanager over it. Plain functions of their arguments: no
process is started here."""
import random

UNITS_PER_AGENT = 64
KINDS = ("ups-mib", "vendor-card", "plain-snmp", "vex")

# Values a unit shows while its utility power has failed, while its battery
# is low on top of that, and once the power is back (see programs/devtools/sim/README.md).
POWER_FAILED = "input_voltage=0 input_frequency=0 output_source=battery charge=60 runtime=30"
BATTERY_LOW = "charge=20 runtime=4 battery=low"
POWER_BACK = "input_voltage=230 input_frequency=50 output_source=normal charge=100 runtime=45 battery=normal"


class Folder:
    """One agent's share of the fleet: its port and its units in list order."""

    def __init__(self, index, port, addresses):
        self.index = index
        self.port = port
        self.addresses = addresses
        self.names = ["f%02du%02d" % (index, unit) for unit in range(len(addresses))]
        self.kinds = [KINDS[unit % len(KINDS)] for unit in range(len(addresses))]


def layout(units, first_port, address_block, per_agent=UNITS_PER_AGENT, first_subnet=0):
    """Splits `units` into folders of `per_agent` (the last may be smaller);
    folder k's units live on address_block.(first_subnet + k).1, .2, ...
    (address_block is "A.B")."""
    folders = []
    for index, start in enumerate(range(0, units, per_agent)):
        count = min(per_agent, units - start)
        addresses = ["%s.%d.%d" % (address_block, first_subnet + index, unit + 1) for unit in range(count)]
        folders.append(Folder(index, first_port + index, addresses))
    return folders


def unit_lines(folder):
    lines = ["# %d units of agent %d" % (len(folder.names), folder.port)]
    for name, kind in zip(folder.names, folder.kinds):
        lines.append("unit %s %s model=\"Sim %s\"" % (name, kind, kind))
    return lines


def steady_scenario(folder):
    """Every unit on utility power all along."""
    return "\n".join(unit_lines(folder)) + "\n"


def power_failure_scenario(folder, fails_at, returns_at):
    """Every unit of the folder loses its utility power at `fails_at` seconds
    and gets it back at `returns_at`."""
    lines = unit_lines(folder)
    lines.append("at %g * %s" % (fails_at, POWER_FAILED))
    lines.append("at %g * %s" % (returns_at, POWER_BACK))
    return "\n".join(lines) + "\n"


def lively_scenario(folder, hours=24, seed=0):
    """Trouble that comes and goes: every 5 to 15 minutes a few units of the
    folder run on battery for 2 to 6 minutes, some of them until their
    battery is low, and now and then a unit falls silent for 20 to 30
    minutes (long enough for the agent to count it lost: 17.28 s per listed
    unit). Folders differ by their seed, so the fleet is never in step."""
    chance = random.Random(seed * 7919 + folder.index)
    lines = unit_lines(folder)
    count = len(folder.names)
    time = chance.uniform(30, 300)
    while time < hours * 3600:
        length = chance.uniform(120, 360)
        for name in chance.sample(folder.names, min(count, chance.randint(1, 8))):
            lines.append("at %.0f %s %s" % (time, name, POWER_FAILED))
            if chance.random() < 0.4:
                lines.append("at %.0f %s %s" % (time + length * 0.6, name, BATTERY_LOW))
            lines.append("at %.0f %s %s" % (time + length, name, POWER_BACK))
        if chance.random() < 0.3:
            name = chance.choice(folder.names)
            silence = chance.uniform(1200, 1800)
            lines.append("at %.0f %s answering=no" % (time, name))
            lines.append("at %.0f %s answering=yes" % (time + silence, name))
        time += chance.uniform(300, 900)
    return "\n".join(lines) + "\n"


def prometheus_config(web_address, site, rule_files, alertmanager_address, interval="15s"):
    rules = "".join("  - %s\n" % path for path in rule_files)
    return (
        "global:\n"
        "  scrape_interval: %s\n"
        "  evaluation_interval: %s\n"
        "rule_files:\n%s"
        "alerting:\n"
        "  alertmanagers:\n"
        "    - static_configs:\n"
        "        - targets: ['%s']\n"
        "scrape_configs:\n"
        "  - job_name: kestra\n"
        "    static_configs:\n"
        "      - targets: ['%s']\n"
        "        labels:\n"
        "          site: %s\n"
    ) % (interval, interval, rules, alertmanager_address, web_address, site)

"""The two servers of the UPS network protocol the tests talk to, each on a
free loopback port in a temporary folder: Debian's own upsd with its
dummy-ups driver, and kestra-upsd."""
import os
import shutil
import signal
import socket
import time

from workspace import Workspace, write

NUT_PROGRAMS = "/lib/nut"
# Seconds after which Debian's upsd takes a silent driver's data for stale.
MAXAGE = 5


def missing_reference():
    """Why Debian's server and clients cannot be used here, or None."""
    for program in ("upsd", "dummy-ups", "upsmon"):
        if not os.access(os.path.join(NUT_PROGRAMS, program), os.X_OK):
            return f"{NUT_PROGRAMS}/{program} not installed (Debian nut-server, nut-client)"
    for program in ("upsc", "upscmd"):
        if shutil.which(program) is None:
            return f"{program} not installed (Debian nut-client)"
    return None


def daemons_denied():
    """Why Debian's upsd, dummy-ups and upsmon cannot start here, or None:
    they set their process's groups as they start, which a user namespace
    without setgroups (run_isolated.sh's, when not run as root) refuses."""
    try:
        with open("/proc/self/setgroups") as f:
            if f.read().strip() == "deny":
                return "Debian's upsd, dummy-ups and upsmon cannot set their groups in this user namespace: run as root"
    except FileNotFoundError:
        pass
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, limit=10.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"{process.args[0]} ended with status {process.returncode}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"{process.args[0]} does not listen on 127.0.0.1:{port}")


class Server(Workspace):
    """A server started in a workspace of its own, on a free port."""

    def __init__(self):
        super().__init__()
        self.port = free_port()


class ReferenceServer(Server):
    """Debian's upsd serving dummy-ups units: `units` maps each name to its
    variables (name -> value, in order); `users` is an upsd.users text;
    `tls`, an NSS database folder holding the server's certificate as
    `nickname`, offers STARTTLS."""

    def __init__(self, units, users="", tls=None, nickname=None):
        super().__init__()
        try:
            self.start_all(units, users, f'CERTPATH {tls}\nCERTIDENT "{nickname}" ""\n' if tls else "")
        except BaseException:
            self.stop(show_logs=True)
            raise

    def start_all(self, units, users, tls_settings):
        conf = self.path
        self.env = {"NUT_CONFPATH": conf, "NUT_STATEPATH": conf, "NUT_ALTPIDPATH": conf}
        self.drivers = {}
        write(os.path.join(conf, "nut.conf"), "MODE=netserver\n")
        write(os.path.join(conf, "ups.conf"), "".join(
            f'[{ups}]\n  driver = dummy-ups\n  port = {self.dev(ups)}\n  desc = "Test unit"\n' for ups in units))
        write(os.path.join(conf, "upsd.conf"), f"LISTEN 127.0.0.1 {self.port}\nMAXAGE {MAXAGE}\n{tls_settings}", 0o640)
        write(os.path.join(conf, "upsd.users"), users, 0o640)
        for ups, values in units.items():
            self.set_values(ups, values)
            self.drivers[ups] = self.start([f"{NUT_PROGRAMS}/dummy-ups", "-a", ups, "-u", "root", "-F"],
                                           f"driver-{ups}.log", **self.env)
        for ups, driver in self.drivers.items():
            socket_path = os.path.join(conf, f"dummy-ups-{ups}")
            deadline = time.monotonic() + 10
            while not os.path.exists(socket_path):
                if time.monotonic() > deadline or driver.poll() is not None:
                    raise RuntimeError("dummy-ups did not start:\n" + self.log(f"driver-{ups}.log"))
                time.sleep(0.05)
        upsd = self.start([f"{NUT_PROGRAMS}/upsd", "-u", "root", "-F"], "upsd.log", **self.env)
        wait_for_port(self.port, upsd)

    def dev(self, ups):
        return os.path.join(self.path, f"{ups}.dev")

    def set_values(self, ups, values):
        """Replaces a unit's values; dummy-ups reads its file again when the
        file's time stamp changes."""
        text = "".join(f"{name}: {value}\n" for name, value in values.items())
        write(self.dev(ups) + ".new", text)
        os.replace(self.dev(ups) + ".new", self.dev(ups))

    def freeze_driver(self, ups):
        """The unit's driver stops answering (SIGSTOP): upsd takes its data
        for stale after MAXAGE seconds, as when a driver loses its unit."""
        self.drivers[ups].send_signal(signal.SIGSTOP)


def start_kestra_upsd(workspace, program, folders, users=None, options=()):
    """kestra-upsd serving `folders` in `workspace`, on a free port, with
    further `options`; returns the port. Its names file is an empty one of
    the workspace, whatever the machine has."""
    port = free_port()
    names = os.path.join(workspace.path, "upsd.names")
    open(names, "a").close()
    arguments = [program, "--listen", f"127.0.0.1:{port}", "--names", names, *options]
    if users:
        arguments += ["--users", users]
    wait_for_port(port, workspace.start(arguments + list(folders), "kestra-upsd.log"))
    return port

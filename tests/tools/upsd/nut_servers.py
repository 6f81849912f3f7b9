"""The two servers of the UPS network protocol the tests talk to, each on a
free loopback port in a temporary folder: Debian's own upsd with its
dummy-ups driver, and kestra-upsd."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

NUT_PROGRAMS = "/lib/nut"
# Seconds after which Debian's upsd takes a silent driver's data for stale.
MAXAGE = 5
CLIENTS = ("upsc", "upscmd", "upsmon")


def missing_reference():
    """Why Debian's server and clients cannot be used here, or None."""
    for program in ("upsd", "dummy-ups", "upsmon"):
        if not os.access(os.path.join(NUT_PROGRAMS, program), os.X_OK):
            return f"{NUT_PROGRAMS}/{program} not installed (Debian nut-server, nut-client)"
    for program in ("upsc", "upscmd"):
        if shutil.which(program) is None:
            return f"{program} not installed (Debian nut-client)"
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


class Server:
    """A started server: its port, process and folder; stopped by stop()."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="kestra-upsd-test.")
        os.chmod(self.folder, 0o755)
        self.port = free_port()
        self.processes = []

    def start(self, arguments, log, **env):
        with open(os.path.join(self.folder, log), "ab") as out:
            process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                       env={**os.environ, **env})
        self.processes.append(process)
        return process

    def log(self, name):
        with open(os.path.join(self.folder, name), errors="replace") as f:
            return f.read()

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGCONT)  # a frozen driver too
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


class ReferenceServer(Server):
    """Debian's upsd serving dummy-ups units: `units` maps each name to its
    variables (name -> value, in order); `users` is an upsd.users text."""

    def __init__(self, units, users=""):
        super().__init__()
        conf = self.folder
        self.env = {"NUT_CONFPATH": conf, "NUT_STATEPATH": conf, "NUT_ALTPIDPATH": conf}
        self.drivers = {}
        write(os.path.join(conf, "nut.conf"), "MODE=netserver\n")
        write(os.path.join(conf, "ups.conf"), "".join(
            f'[{ups}]\n  driver = dummy-ups\n  port = {self.dev(ups)}\n  desc = "Test unit"\n' for ups in units))
        write(os.path.join(conf, "upsd.conf"), f"LISTEN 127.0.0.1 {self.port}\nMAXAGE {MAXAGE}\n", 0o640)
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
        return os.path.join(self.folder, f"{ups}.dev")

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


class KestraServer(Server):
    """kestra-upsd serving `folders`, with `users` as its users file."""

    def __init__(self, program, folders, users=None):
        super().__init__()
        arguments = [program, "--listen", f"127.0.0.1:{self.port}"]
        if users:
            arguments += ["--users", users]
        wait_for_port(self.port, self.start(arguments + list(folders), "kestra-upsd.log"))

"""A temporary folder with the programs a test started in it, their output
in log files there; stop() ends them all and removes the folder."""
import os
import shutil
import signal
import subprocess
import tempfile
import time


class Workspace:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="kestra-upsd-test.")
        os.chmod(self.path, 0o755)
        self.processes = []

    def start(self, arguments, log, **env):
        """Starts `arguments` with stdout and stderr appended to `log`, in a
        process group of its own, so that stop() also ends what it forks
        (upsmon runs as two processes)."""
        with open(os.path.join(self.path, log), "ab") as out:
            process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                       env={**os.environ, **env}, start_new_session=True)
        self.processes.append(process)
        return process

    def log(self, name):
        try:
            with open(os.path.join(self.path, name), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stop(self, show_logs=False):
        for process in reversed(self.processes):
            signal_group(process, signal.SIGCONT)  # a stopped one too
            signal_group(process, signal.SIGTERM)
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                signal_group(process, signal.SIGKILL)
                process.wait()
        if show_logs:
            for name in sorted(os.listdir(self.path)):
                if name.endswith(".log"):
                    print(f"---- {name} ----\n{self.log(name)}")
        shutil.rmtree(self.path, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, kind, *_):
        self.stop(show_logs=kind is not None)


def signal_group(process, number):
    """Signals the process group that `process` leads, if any of it is left."""
    try:
        os.killpg(process.pid, number)
    except ProcessLookupError:
        pass


def write(path, text, mode=0o644):
    with open(path, "w", newline="") as f:
        f.write(text)
    os.chmod(path, mode)


def wait_until(condition, limit, pause=0.1):
    """Polls `condition` until it holds or `limit` seconds have passed."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(pause)
    return condition()

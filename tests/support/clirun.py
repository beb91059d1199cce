"""Runs the built mervane-cli for the CLI tests: a temp data dir, an isolated environment, exact capture."""

import os
import pty
import shlex
import subprocess
import tempfile
import unittest

CLI = os.environ.get("MERVANE_CLI", "")
# A command put before the binary (for example a Windows emulator), split like a shell would.
WRAPPER = shlex.split(os.environ.get("MERVANE_CLI_WRAPPER", ""))
IS_WINDOWS_BUILD = CLI.lower().endswith(".exe")


class Run:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout_bytes = stdout
        self.stderr_bytes = stderr
        self.stdout = stdout.decode("utf-8", "replace")
        self.stderr = stderr.decode("utf-8", "replace")

    def __repr__(self):
        return f"Run(status={self.status}, stdout={self.stdout!r}, stderr={self.stderr!r})"


def base_env(home):
    """An environment that keeps the program inside the test's own folders."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("MERVANE_")}
    env["HOME"] = home
    env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    env["NO_COLOR"] = "1"
    return env


def run(args, env=None, stdin=b"", timeout=60, preexec_fn=None):
    if not CLI:
        raise RuntimeError("MERVANE_CLI is not set")
    if isinstance(stdin, str):
        stdin = stdin.encode("utf-8")
    proc = subprocess.run(WRAPPER + [CLI] + list(args), input=stdin, capture_output=True, env=env, timeout=timeout,
                          preexec_fn=preexec_fn)
    return Run(proc.returncode, proc.stdout, proc.stderr)


def run_on_terminal(args, env=None, timeout=60):
    """Runs the program with standard output on a pseudo-terminal (POSIX only); gives the status,
    what reached the terminal and standard error."""
    leader, follower = pty.openpty()
    try:
        proc = subprocess.Popen(WRAPPER + [CLI] + list(args), stdout=follower, stderr=subprocess.PIPE, env=env)
        os.close(follower)
        follower = None
        data = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the terminal's far end is closed once the program has ended
                break
            if not chunk:
                break
            data += chunk
        proc.wait(timeout=timeout)
        errors = proc.stderr.read()
        proc.stderr.close()
    finally:
        if follower is not None:
            os.close(follower)
        os.close(leader)
    return proc.returncode, data, errors


class CliTestCase(unittest.TestCase):
    """Each test gets a fresh home folder and a data dir path inside it that does not exist yet."""

    maxDiff = None

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="mervane-cli-test-")
        self.home = self._tmp.name
        self.data_dir = os.path.join(self.home, "data")
        self.env = base_env(self.home)

    def tearDown(self):
        self._tmp.cleanup()

    def cli(self, *args, stdin=b"", env=None, timeout=60, preexec_fn=None):
        return run(list(args), env=env or self.env, stdin=stdin, timeout=timeout, preexec_fn=preexec_fn)

    def cli_in_data_dir(self, *args, **kw):
        return self.cli("--data-dir", self.data_dir, *args, **kw)

    def assertRun(self, result, status, stdout=None, stderr=None):
        if stdout is not None:
            self.assertEqual(result.stdout, stdout, result)
        if stderr is not None:
            self.assertEqual(result.stderr, stderr, result)
        self.assertEqual(result.status, status, result)

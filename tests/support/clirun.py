"""Runs the built mervane-cli for the CLI tests: a temp data dir, an isolated environment, exact capture."""

import os
import pty
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

CLI = os.environ.get("MERVANE_CLI", "")
# A command put before the binary (for example a Windows emulator), split like a shell would.
WRAPPER = shlex.split(os.environ.get("MERVANE_CLI_WRAPPER", ""))
IS_WINDOWS_BUILD = CLI.lower().endswith(".exe")

# What wine itself writes on a program's standard error: its debug lines ("0123:err:module:...",
# with the process id or a time before them when asked for, and bare "err:virtual:..." from a
# process whose threads are not set up yet) and its loader's and server's messages.
WINE_LINE = re.compile(
    rb"(?:[0-9.]+:)?(?:(?:[0-9a-f]{4,8}:){1,2}(?:err|warn|fixme|trace):|(?:err|warn|fixme|trace):[a-z0-9_]+:)"
    rb"|wine(?:server)?: |wine client error:")


def split_wine_lines(stderr):
    """Standard error bytes as the program's own and wine's: (program, wine). Under wine the
    program's output is compared without wine's complaints, which the failure message shows."""
    if not IS_WINDOWS_BUILD:
        return stderr, b""
    program, wine = [], []
    for line in re.findall(rb"[^\n]*\n|[^\n]+", stderr):
        (wine if WINE_LINE.match(line) else program).append(line)
    return b"".join(program), b"".join(wine)


def show_wine_lines(args, wine):
    """Puts wine's complaints about one run (text) on the test's own standard error, which the
    test runner shows when the test fails."""
    if wine:
        sys.stderr.write(f"wine, running mervane-cli {shlex.join(args)}:\n{wine}")
        sys.stderr.flush()


def program_stderr(args, stderr):
    """The program's own part of the standard error bytes of a run started by a test itself;
    wine's lines are shown as show_wine_lines does."""
    program, wine = split_wine_lines(stderr)
    show_wine_lines(args, wine.decode("utf-8", "replace"))
    return program


class Run:
    def __init__(self, status, stdout, stderr):
        stderr, wine = split_wine_lines(stderr)
        self.status = status
        self.stdout_bytes = stdout
        self.stderr_bytes = stderr
        self.stdout = stdout.decode("utf-8", "replace")
        self.stderr = stderr.decode("utf-8", "replace")
        self.wine = wine.decode("utf-8", "replace")

    def __repr__(self):
        said = f", wine={self.wine!r}" if self.wine else ""
        return f"Run(status={self.status}, stdout={self.stdout!r}, stderr={self.stderr!r}{said})"


def base_env(home):
    """An environment that keeps the program inside the test's own folders."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("MERVANE_")}
    env["HOME"] = home
    env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    env["NO_COLOR"] = "1"
    return env


def run(args, env=None, stdin=b"", timeout=60, preexec_fn=None, launcher=()):
    """Runs the program; `launcher` is a command put before it and its emulator (one that enters
    another namespace, for example)."""
    if not CLI:
        raise RuntimeError("MERVANE_CLI is not set")
    if isinstance(stdin, str):
        stdin = stdin.encode("utf-8")
    proc = subprocess.run(list(launcher) + WRAPPER + [CLI] + list(args), input=stdin, capture_output=True, env=env,
                          timeout=timeout, preexec_fn=preexec_fn)
    result = Run(proc.returncode, proc.stdout, proc.stderr)
    show_wine_lines(list(args), result.wine)
    return result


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

    def cli(self, *args, stdin=b"", env=None, timeout=60, preexec_fn=None, launcher=()):
        return run(list(args), env=env or self.env, stdin=stdin, timeout=timeout, preexec_fn=preexec_fn,
                   launcher=launcher)

    def cli_in_data_dir(self, *args, **kw):
        return self.cli("--data-dir", self.data_dir, *args, **kw)

    def assertRun(self, result, status, stdout=None, stderr=None):
        if stdout is not None:
            self.assertEqual(result.stdout, stdout, result)
        if stderr is not None:
            self.assertEqual(result.stderr, stderr, result)
        self.assertEqual(result.status, status, result)

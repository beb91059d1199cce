"""The Windows build's stand-ins for the system's programs (wevtutil.exe, tasklist.exe) and for the
tray application (mervane.exe), driven by a folder of the test's own (see fake_program.cpp)."""

import os
import shutil

from clirun import IS_WINDOWS_BUILD

# The folder where the build put the fake programs (the Windows build only).
BUILT = os.environ.get("MERVANE_FAKE_PROGRAMS_BUILT", "")


def seen_path(path):
    """A path as the program under test names it: under wine, on its drive Z:, which is /."""
    return "Z:" + path.replace("/", "\\") if IS_WINDOWS_BUILD else path


class FakePrograms:
    """The fakes' folder for one test; enable() points the test's environment at it."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)

    def enable(self, env):
        env["MERVANE_FAKE_PROGRAMS"] = seen_path(self.folder)

    def reply(self, program, key, stdout="", stderr="", status=0):
        """What `program` prints and returns when its second argument is `key`."""
        stem = os.path.join(self.folder, f"{program}.{key}")
        for suffix, text in ((".out", stdout), (".err", stderr), (".status", str(status))):
            with open(stem + suffix, "w", newline="") as f:
                f.write(text)

    def _lines(self, name):
        try:
            with open(os.path.join(self.folder, name), encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return None

    def arguments(self, program):
        """The arguments of the program's last run, or None when it has not run."""
        return self._lines(program + ".args")

    def environment(self, program):
        """The MERVANE_ variables that the program's last run saw."""
        return dict(line.split("=", 1) for line in self._lines(program + ".env") or [])

    @staticmethod
    def install(program, folder):
        """Puts a copy of the fake `program` into the folder; gives its path."""
        target = os.path.join(folder, program + ".exe")
        shutil.copy2(os.path.join(BUILT, program + ".exe"), target)
        return target

"""scan of watched files on separate file systems that number their files alike: two fresh tmpfs
mounts, in a mount namespace of the test's own, each holding the first file made in it (under wine
neither has a volume serial number, so only the file ids could tell them apart, and they are equal)."""

import os
import shutil
import sqlite3
import subprocess
import unittest

from clirun import IS_WINDOWS_BUILD, WRAPPER, CliTestCase
import seed_store as seed
from settings_db import LOOPBACK_TARGET, edit_settings

# Mounts the two folders given (and says so), then holds the namespace until its standard input
# closes. Under wine the server opens the files for the programs, so the programs in here need a
# server of their own, which sees these mounts: they see the wine prefix through an overlay (in the
# third folder) without the record of the server already running for it, which Debian's wine keeps
# there; what they write to the prefix stays in the overlay. The server ends a while after its last
# program, should the test end before stopping it.
HOLDER = r"""
set -e
mount -t tmpfs -o size=1m tmpfs "$1"
mount -t tmpfs -o size=1m tmpfs "$2"
if [ -n "$4" ]; then
  mount -t tmpfs tmpfs "$3"
  mkdir "$3/changes" "$3/work"
  mount -t overlay overlay -o "lowerdir=$5,upperdir=$3/changes,workdir=$3/work" "$5"
  rm -f "$5/wineserver"
fi
echo mounted
if [ -n "$4" ]; then
  WINEPREFIX=$5 wineserver -p30 </dev/null >/dev/null 2>&1
  "$4" "$5" wineboot </dev/null >/dev/null 2>&1
fi
echo ready
exec cat >/dev/null
"""


def can_mount():
    return os.geteuid() == 0 and shutil.which("unshare") and shutil.which("nsenter")


@unittest.skipUnless(can_mount(), "mounting file systems in a namespace of the test's own takes root, unshare and "
                                  "nsenter")
class FilesOnTwoMounts(CliTestCase):
    def setUp(self):
        super().setUp()
        self.assertRun(self.cli_in_data_dir("issues", "list"), 0, "No matching issues.\n", "")
        self.folders = [os.path.join(self.home, name) for name in ("m1", "m2", "wine-overlay")]
        for folder in self.folders:
            os.mkdir(folder)
        wine = WRAPPER if IS_WINDOWS_BUILD else ["", ""]
        self.holder = subprocess.Popen(["unshare", "-m", "sh", "-c", HOLDER, "sh", *self.folders, *wine],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.own_wine_server = False
        mounted, ready = self.holder.stdout.readline(), self.holder.stdout.readline()
        if (mounted, ready) != (b"mounted\n", b"ready\n"):
            said = self.stop_holder()
            if mounted != b"mounted\n":
                self.skipTest("no tmpfs mounts in a mount namespace of the test's own: " + said)
            self.fail("the namespace of the mounts was not set up: " + said)
        self.inside = ["nsenter", "-t", str(self.holder.pid), "-m", "--"]
        self.own_wine_server = IS_WINDOWS_BUILD
        self.logs = [os.path.join(folder, "app.log") for folder in self.folders[:2]]
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=[LOOPBACK_TARGET], event_channels=[],
                                                        file_log_paths=self.logs, excluded_log_paths=["/var/log"]))

    def tearDown(self):
        if self.holder:
            self.stop_holder()
        super().tearDown()

    def stop_holder(self):
        """Ends the namespace and the programs in it; gives what its holder wrote on standard error."""
        if self.own_wine_server:
            # (Only once the prefix in there is the namespace's own: this would end the server of all the others.)
            subprocess.run(self.inside + ["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=WRAPPER[1]),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        _, said = self.holder.communicate(timeout=60)
        self.holder = None
        return said.decode("utf-8", "replace").strip()

    def append(self, path, text):
        """Appends to a file as the programs in the namespace see it."""
        with open(f"/proc/{self.holder.pid}/root{path}", "a") as f:
            f.write(text)

    def size(self, path):
        return os.path.getsize(f"/proc/{self.holder.pid}/root{path}")

    def test_each_file_is_read_on_its_own(self):
        # Both files were read to their ends before, and they differ in length, so that a cursor
        # of one set to the other's length shows.
        self.append(self.logs[0], "started\n")
        self.append(self.logs[1], "started with a longer first line\n")
        con = sqlite3.connect(seed.db_path(self.data_dir))
        try:
            with con:
                con.executemany("INSERT INTO file_log_cursors (path, offset) VALUES (?, ?)",
                                [(log, self.size(log)) for log in self.logs])
            self.append(self.logs[0], "ERROR disk quota exceeded\n" * 2)
            self.append(self.logs[1], "FATAL socket closed by peer\n" * 2)
            out = self.cli_in_data_dir("scan", launcher=self.inside, timeout=120)
            self.assertEqual((out.status, out.stderr), (0, ""), out)
            issues = con.execute("SELECT source, title FROM issues WHERE source LIKE 'filelog:%' "
                                 "ORDER BY source").fetchall()
            cursors = dict(con.execute("SELECT path, offset FROM file_log_cursors").fetchall())
        finally:
            con.close()
        self.assertEqual(issues, [("filelog:" + self.logs[0], "Possible issue in m1 \u00b7 app.log"),
                                  ("filelog:" + self.logs[1], "Possible issue in m2 \u00b7 app.log")])
        self.assertEqual([cursors.get(log) for log in self.logs], [self.size(log) for log in self.logs])

if __name__ == "__main__":
    unittest.main()

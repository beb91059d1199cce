"""export to standard output and to a file; its scan probes only a loopback latency target."""

import datetime
import json
import os
import shutil
import socket
import stat
import subprocess
import tempfile
import threading
import unittest

from clirun import CLI, WRAPPER, CliTestCase, IS_WINDOWS_BUILD
import loopback_server
import seed_store as seed
from settings_db import edit_settings

NOTE = "Local export only \u2014 no data was sent to a server. Gemini API key was not included."


class ExportCase(CliTestCase):
    """A data dir with one acknowledged issue and a stored key, its one latency target on loopback."""

    def setUp(self):
        super().setUp()
        self.assertRun(self.cli_in_data_dir("config", "get", "poll_seconds"), 0, stdout="15\n", stderr="")
        target = loopback_server.start_for(self).target
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=[target], event_channels=[],
                                                        file_log_paths=[], gemini_api_key="never-exported-key"))
        now = datetime.datetime.now(datetime.timezone.utc).isoformat()
        seed.insert_issue(self.data_dir, "11111111-1111-4111-8111-111111111111", "Dismissed one", "live",
                          acknowledged=True, first_seen=now, last_seen=now)

    def check_bundle(self, text):
        bundle = json.loads(text)
        self.assertEqual(list(bundle), ["exported_at", "health", "issues", "note"])
        self.assertEqual(bundle["note"], NOTE)
        self.assertEqual(list(bundle["health"])[:2], ["score", "status_line"])
        self.assertIn("Dismissed one", [issue["title"] for issue in bundle["issues"]])
        self.assertTrue(text.startswith('{\n  "exported_at": "'), text)
        self.assertNotIn("never-exported-key", text)


class Export(ExportCase):
    def test_to_standard_output_with_a_final_line_feed(self):
        out = self.cli_in_data_dir("export")
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        self.assertTrue(out.stdout.endswith("\n}\n") and not out.stdout.endswith("\n\n"), out)
        self.check_bundle(out.stdout)

    def test_to_a_file_without_a_final_line_feed(self):
        path = os.path.join(self.home, "bundle.json")
        with open(path, "w") as f:
            f.write("x" * 100000)
        self.assertRun(self.cli_in_data_dir("export", "--out", path), 0,
                       stdout="Wrote export bundle to " + path + ".\n", stderr="")
        with open(path, "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\n}") and not data.startswith(b"\xef\xbb\xbf"), data[-20:])
        self.check_bundle(data.decode("utf-8"))

    def test_paths_that_cannot_be_written(self):
        blocker = os.path.join(self.home, "plain-file")
        with open(blocker, "w") as f:
            f.write("not a folder")
        cases = [
            (self.home, "Is a directory (os error 21)"),
            (os.path.join(self.home, "missing", "bundle.json"), "No such file or directory (os error 2)"),
            (os.path.join(blocker, "bundle.json"), "Not a directory (os error 20)"),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                out = self.cli_in_data_dir("export", "--out", path)
                self.assertEqual((out.status, out.stdout), (1, ""), out)
                if IS_WINDOWS_BUILD:
                    self.assertTrue(out.stderr.startswith("error: writing " + path + ": "), out)
                else:
                    self.assertEqual(out.stderr, "error: writing " + path + ": " + message + "\n")
        self.assertFalse(os.path.exists(os.path.join(self.home, "missing")))


OWN_STORE = "This file belongs to Mervane's own database; choose another file."


class ExportTargets(ExportCase):
    def assertHoldsBundle(self, path):
        with open(path, "rb") as f:
            self.check_bundle(f.read().decode("utf-8"))

    def test_a_link_is_followed_and_the_file_it_names_replaced(self):
        real = os.path.join(self.home, "real.json")
        with open(real, "w") as f:
            f.write("old")
        link = os.path.join(self.home, "link.json")
        os.symlink(real, link)
        self.assertRun(self.cli_in_data_dir("export", "--out", link), 0,
                       stdout="Wrote export bundle to " + link + ".\n", stderr="")
        self.assertEqual(os.readlink(link), real)
        self.assertHoldsBundle(real)

    def test_a_name_as_long_as_the_folder_allows_is_replaced(self):
        # Of the 255 a name may take, too many for any suffix of the name such as ".PID.N.tmp".
        path = os.path.join(self.home, "b" * 250)
        with open(path, "w") as f:
            f.write("old")
        self.assertRun(self.cli_in_data_dir("export", "--out", path), 0,
                       stdout="Wrote export bundle to " + path + ".\n", stderr="")
        self.assertHoldsBundle(path)
        self.assertEqual(os.listdir(self.home).count(os.path.basename(path)), 1)
        self.assertEqual([n for n in os.listdir(self.home) if n.endswith(".tmp")], [])

    def test_the_programs_own_database_is_refused(self):
        link = os.path.join(self.home, "looks-harmless.json")
        os.symlink(os.path.join(self.data_dir, "mervane.db"), link)
        paths = [os.path.join(self.data_dir, "mervane.db"), os.path.join(self.data_dir, "mervane.db-wal"),
                 os.path.join(self.data_dir, "mervane.db-shm"),
                 os.path.join(self.data_dir, "..", os.path.basename(self.data_dir), "mervane.db"), link]
        if IS_WINDOWS_BUILD:
            paths += [os.path.join(self.data_dir, "MERVANE.DB"), os.path.join(self.data_dir, "Mervane.db-WAL")]
        for path in paths:
            with self.subTest(path=path):
                self.assertRun(self.cli_in_data_dir("export", "--out", path), 1, stdout="",
                               stderr="error: writing " + path + ": " + OWN_STORE + "\n")
                self.assertRun(self.cli_in_data_dir("config", "get", "poll_seconds"), 0, stdout="15\n", stderr="")
        with open(os.path.join(self.data_dir, "mervane.db"), "rb") as f:
            self.assertEqual(f.read(16), b"SQLite format 3\0")
        self.assertTrue(os.path.islink(link))

    @unittest.skipUnless(IS_WINDOWS_BUILD, "a Windows device name")
    def test_a_device_name_is_written_in_place(self):
        path = os.path.join(self.home, "NUL")
        self.assertRun(self.cli_in_data_dir("export", "--out", path), 0,
                       stdout="Wrote export bundle to " + path + ".\n", stderr="")
        self.assertEqual([n for n in os.listdir(self.home) if n.lower().startswith("nul") or n.endswith(".tmp")], [])


@unittest.skipIf(IS_WINDOWS_BUILD, "the links are the machine's own, which the Windows build does not read through")
class ExportThroughLinksToMissingFiles(ExportCase):
    """A link to a missing file is followed as a shell redirection follows it: the file it names
    is created and the link stays."""

    def test_the_file_a_link_names_is_created(self):
        for folder in ("other", "sub"):
            os.mkdir(os.path.join(self.home, folder))
        # The links made (name, what it names as written), the one exported to, and the file
        # then holding the bundle or else the message the export fails with.
        cases = [
            ("beside it", [("out.json", "missing.json")], "out.json", "missing.json", None),
            ("absolute", [("abs.json", os.path.join(self.home, "other", "abs.json"))], "abs.json", "other/abs.json",
             None),
            ("up a folder", [("sub/up.json", "../other/up.json")], "sub/up.json", "other/up.json", None),
            ("a chain", [("first.json", "sub/second.json"), ("sub/second.json", "../other/third.json")], "first.json",
             "other/third.json", None),
            ("into a missing folder", [("lost.json", "gone/lost.json")], "lost.json", None,
             "No such file or directory (os error 2)"),
            ("a loop", [("loop-a", "loop-b"), ("loop-b", "loop-a")], "loop-a", None,
             "Too many levels of symbolic links (os error 40)"),
        ]
        for name, links, out, made, message in cases:
            with self.subTest(name):
                for link, target in links:
                    os.symlink(target, os.path.join(self.home, link))
                path = os.path.join(self.home, out)
                if message:
                    self.assertRun(self.cli_in_data_dir("export", "--out", path), 1, stdout="",
                                   stderr="error: writing " + path + ": " + message + "\n")
                else:
                    self.assertRun(self.cli_in_data_dir("export", "--out", path), 0,
                                   stdout="Wrote export bundle to " + path + ".\n", stderr="")
                    with open(os.path.join(self.home, made), "rb") as f:
                        self.check_bundle(f.read().decode("utf-8"))
                for link, target in links:
                    self.assertEqual(os.readlink(os.path.join(self.home, link)), target)
        self.assertFalse(os.path.exists(os.path.join(self.home, "gone")))
        for folder in (self.home, os.path.join(self.home, "other"), os.path.join(self.home, "sub")):
            self.assertEqual([n for n in os.listdir(folder) if n.endswith(".tmp")], [], folder)


NOBODY = 65534


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


class ExportOverAReadOnlyFile(ExportCase):
    """A file its owner made read-only is refused as a shell redirection refuses it, which
    renaming another file over it would go round; root may write it, as root's redirection may."""

    def setUp(self):
        super().setUp()
        self.path = os.path.join(self.home, "kept.json")
        with open(self.path, "w") as f:
            f.write("old")
        os.chmod(self.path, 0o444)

    def unprivileged(self):
        """What runs the program as an unprivileged user when the test runs as root, the test's
        folders made that user's; skips the test where that user cannot run it."""
        if IS_WINDOWS_BUILD or os.geteuid() != 0:
            return None
        try:
            probe = subprocess.run(WRAPPER + [CLI, "--version"], preexec_fn=as_nobody, capture_output=True)
        except (OSError, subprocess.SubprocessError) as e:
            self.skipTest(f"cannot run the program as user {NOBODY}: {e}")
        if probe.returncode != 0:
            self.skipTest(f"user {NOBODY} cannot run the program: {probe.stderr!r}")
        for folder, names, files in os.walk(self.home):
            for name in [folder] + [os.path.join(folder, n) for n in names + files]:
                os.lchown(name, NOBODY, NOBODY)
        return as_nobody

    def test_a_read_only_file_is_refused(self):
        out = self.cli_in_data_dir("export", "--out", self.path, preexec_fn=self.unprivileged())
        self.assertEqual((out.status, out.stdout), (1, ""), out)
        if IS_WINDOWS_BUILD:
            self.assertTrue(out.stderr.startswith("error: writing " + self.path + ": "), out)
            self.assertEqual(out.stderr.count("\n"), 1, out)
        else:
            self.assertEqual(out.stderr, "error: writing " + self.path + ": Permission denied (os error 13)\n")
        with open(self.path, "rb") as f:
            self.assertEqual(f.read(), b"old")
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o444)
        self.assertEqual([n for n in os.listdir(self.home) if n.endswith(".tmp")], [])

    @unittest.skipIf(IS_WINDOWS_BUILD or os.geteuid() != 0, "for root, whose own redirection writes a read-only file")
    def test_root_writes_a_read_only_file_keeping_its_mode(self):
        self.assertRun(self.cli_in_data_dir("export", "--out", self.path), 0,
                       stdout="Wrote export bundle to " + self.path + ".\n", stderr="")
        with open(self.path, "rb") as f:
            self.check_bundle(f.read().decode("utf-8"))
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o444)


@unittest.skipIf(IS_WINDOWS_BUILD, "device nodes, FIFOs and sockets are made with the machine's own calls")
class ExportOntoNodes(ExportCase):
    """What is not a regular file is written where it is, never replaced by one."""

    def test_nodes_are_written_in_place(self):
        def device(major, minor):
            def make(path):
                if os.geteuid() != 0:
                    self.skipTest("making a device node needs root")
                os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(major, minor))
            return make

        def unix_socket(path):
            server = socket.socket(socket.AF_UNIX)
            server.bind(path)
            self.addCleanup(server.close)

        # What a node is once the export is done, what the export said, what a reader got.
        cases = [
            ("null", device(1, 3), stat.S_ISCHR, None),
            ("full", device(1, 7), stat.S_ISCHR, "No space left on device (os error 28)"),
            ("fifo", os.mkfifo, stat.S_ISFIFO, None),
            ("socket", unix_socket, stat.S_ISSOCK, "No such device or address (os error 6)"),
        ]
        for name, make, kind, message in cases:
            with self.subTest(name):
                path = os.path.join(self.home, name)
                make(path)
                received = []
                if name == "fifo":
                    reader = threading.Thread(target=lambda: received.append(open(path, "rb").read()), daemon=True)
                    reader.start()
                out = self.cli_in_data_dir("export", "--out", path)
                if name == "fifo":
                    reader.join(60)
                    self.check_bundle(received[0].decode("utf-8"))
                if message is None:
                    self.assertRun(out, 0, stdout="Wrote export bundle to " + path + ".\n", stderr="")
                else:
                    self.assertRun(out, 1, stdout="", stderr="error: writing " + path + ": " + message + "\n")
                self.assertTrue(kind(os.lstat(path).st_mode), name)
                self.assertEqual([n for n in os.listdir(self.home) if n.endswith(".tmp")], [])

    def test_a_link_to_standard_output_writes_there(self):
        link = os.path.join(self.home, "stdout")
        os.symlink("/proc/self/fd/1", link)
        out = self.cli_in_data_dir("export", "--out", link)
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        bundle, _, rest = out.stdout.rpartition("\n}")
        self.assertEqual(rest, "Wrote export bundle to " + link + ".\n")
        self.check_bundle(bundle + "\n}")
        self.assertEqual(os.readlink(link), "/proc/self/fd/1")


# Inside a mount namespace of its own: a small file system, the good bundle on it, the rest of
# it filled, then the export over the bundle; what came of it is left in the results folder.
FULL_DISK_SCRIPT = """set -eu
dir=$1 old=$2 out=$3
shift 3
mount -t tmpfs -o size=256k tmpfs "$dir"
cp "$old" "$dir/bundle.json"
dd if=/dev/zero of="$dir/filler" bs=1k 2>/dev/null || true
status=0
"$@" export --out "$dir/bundle.json" >"$out/stdout" 2>"$out/stderr" || status=$?
echo "$status" >"$out/status"
cp "$dir/bundle.json" "$out/after"
ls -A "$dir" >"$out/listing"
"""


def can_mount_in_own_namespace():
    if not shutil.which("unshare"):
        return False
    with tempfile.TemporaryDirectory() as d:
        probe = subprocess.run(["unshare", "-m", "sh", "-c", 'mount -t tmpfs -o size=64k tmpfs "$0"', d],
                               capture_output=True)
        return probe.returncode == 0


@unittest.skipIf(IS_WINDOWS_BUILD, "full and read-only folders are made with the machine's own tools")
class ExportOverAGoodBundle(ExportCase):
    """A write that fails leaves the bundle already there byte for byte, and no temporary file."""

    OLD = b'{"an": "older bundle"}' * 30

    def setUp(self):
        super().setUp()
        # A bundle far larger than the old one, so that the space the old one takes cannot hold it.
        now = datetime.datetime.now(datetime.timezone.utc).isoformat()
        for i in range(20):
            seed.insert_issue(self.data_dir, f"22222222-2222-4222-8222-{i:012d}", f"Issue {i}", "live",
                              evidence="e" * 4000, first_seen=now, last_seen=now)
        self.folder = os.path.join(self.home, "exports")
        os.mkdir(self.folder)
        self.old = os.path.join(self.home, "old.json")
        with open(self.old, "wb") as f:
            f.write(self.OLD)

    def test_a_failed_write_keeps_the_old_bundle(self):
        path = os.path.join(self.folder, "bundle.json")
        if can_mount_in_own_namespace():
            results = os.path.join(self.home, "results")
            os.mkdir(results)
            subprocess.run(["unshare", "-m", "sh", "-c", FULL_DISK_SCRIPT, "sh", self.folder, self.old, results]
                           + WRAPPER + [CLI, "--data-dir", self.data_dir], env=self.env, check=True, timeout=120)

            def result(name):
                with open(os.path.join(results, name), "rb") as f:
                    return f.read()

            status, stderr, after = int(result("status")), result("stderr").decode(), result("after")
            listing = result("listing").decode().split()
            message = "No space left on device (os error 28)"
        elif os.geteuid() != 0:
            # No mounting here: a folder that cannot take the temporary file, its bundle writable.
            shutil.copyfile(self.old, path)
            os.chmod(self.folder, 0o555)
            self.addCleanup(os.chmod, self.folder, 0o755)
            out = self.cli_in_data_dir("export", "--out", path)
            status, stderr = out.status, out.stderr
            with open(path, "rb") as f:
                after = f.read()
            listing = sorted(os.listdir(self.folder))
            message = "Permission denied (os error 13)"
        else:
            self.skipTest("no mount namespace, and a folder read-only to root still takes files")
        self.assertEqual((status, stderr), (1, "error: writing " + path + ": " + message + "\n"))
        self.assertEqual(after, self.OLD)
        self.assertNotIn(True, [name.endswith(".tmp") for name in listing], listing)


if __name__ == "__main__":
    unittest.main()

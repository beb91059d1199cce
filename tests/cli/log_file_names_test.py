"""One log file under several watched names: each line counts once, under one name, whatever the
names' order, whichever name is dropped or added, and whatever a name named before."""

import ctypes
import os
import select
import sqlite3
import struct
import threading
import unittest

from clirun import IS_WINDOWS_BUILD, CliTestCase
from fake_programs import seen_path
import loopback_server
import seed_store as seed
from settings_db import edit_settings

ERROR_LINE = "2024-05-01 10:00:00 ERROR upstream timed out\n"
OTHER_ERROR_LINE = "2024-05-01 10:00:00 FATAL disk quota gone\n"
CBS_LINE = "2026-03-01 10:15:30, Error CBS Failed to resolve package [HRESULT = 0x800f0831]\n"

# Under wine a Unix link is simply the file or folder it names; the Windows build's identities
# are shown by the doubled separators and the hard links, and each pass costs seconds there.
native_only = unittest.skipIf(IS_WINDOWS_BUILD, "shown on the Windows build by the cases without links")


class LogFileCase(CliTestCase):
    def setUp(self):
        super().setUp()
        if IS_WINDOWS_BUILD and os.stat(self.home).st_dev != os.stat("/").st_dev:
            # Wine gives a volume serial number only to a file system that holds a drive's root.
            self.skipTest("under wine the files of a mount without a drive have no identity")
        self.assertRun(self.cli_in_data_dir("issues", "list"), 0, "No matching issues.\n", "")
        target = loopback_server.start_for(self).target
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=[target], event_channels=[],
                                                        file_log_paths=[]))
        self.logs = os.path.join(self.home, "logs")
        os.mkdir(self.logs)

    def path(self, *parts):
        return os.path.join(self.logs, *parts)

    def write(self, path, text, mode="a"):
        with open(path, mode) as f:
            f.write(text)

    def watch(self, *paths):
        edit_settings(self.data_dir, lambda s: s.update(file_log_paths=[seen_path(p) for p in paths]))

    def scan(self):
        result = self.cli_in_data_dir("scan", "--json")
        self.assertEqual((result.status, result.stderr), (0, ""), result)

    def log_issues(self):
        """(fingerprint kind, source path, count) of every file-log issue, the kind being the
        fingerprint's text up to its hash, in that order."""
        con = sqlite3.connect(seed.db_path(self.data_dir))
        try:
            rows = con.execute("SELECT fingerprint, source, occurrence_count FROM issues "
                               "WHERE fingerprint LIKE 'log:%'").fetchall()
        finally:
            con.close()
        return sorted((fp.rsplit(":", 1)[0], source[len("filelog:"):], count) for fp, source, count in rows)

    def forget_issues(self):
        con = sqlite3.connect(seed.db_path(self.data_dir))
        try:
            with con:
                con.execute("DELETE FROM issues")
        finally:
            con.close()

    def expect(self, *issues):
        self.assertEqual(self.log_issues(), sorted((kind, seen_path(source), count) for kind, source, count in issues))

    def symlink(self, target, name):
        try:
            os.symlink(target, name)
        except OSError as e:
            self.skipTest("no symbolic links here: %s" % e)

    def relink(self, target, name):
        os.remove(name)
        os.symlink(target, name)


class LogFileNames(LogFileCase):
    # A link moved from a longer file to the one another name reads: its cursor lies past the
    # file's end, which says only that it named a longer file before.
    @native_only
    def test_a_link_moved_to_a_watched_file_reads_on_from_that_file_cursor(self):
        current, old, app = self.path("current.log"), self.path("old.log"), self.path("app.log")
        self.write(old, "x" * 4999 + "\n")
        self.write(app, "start\n")
        self.symlink("old.log", current)
        self.watch(current, app)
        self.scan()
        self.relink("app.log", current)
        self.write(app, ERROR_LINE * 2)
        self.scan()
        self.expect(("log:file:app.log", app, 1))
        self.write(app, ERROR_LINE * 2)
        self.scan()
        self.expect(("log:file:app.log", app, 2))

    @native_only
    def test_a_name_dropped_while_the_file_was_truncated_and_added_back(self):
        folder, link = self.path("L"), self.path("LL")
        os.mkdir(folder)
        self.symlink("L", link)
        cbs = os.path.join(folder, "CBS.log")
        self.write(cbs, "x" * 4999 + "\n")
        self.watch(cbs, os.path.join(link, "CBS.log"))
        self.scan()
        self.watch(cbs)
        self.write(cbs, "small\n", mode="w")
        self.scan()
        self.watch(cbs, os.path.join(link, "CBS.log"))
        self.write(cbs, CBS_LINE)
        self.scan()
        self.expect(("log:cbs", cbs, 1))

    # The rewrite is found under two names; the issue was recorded under the second.
    def test_a_rewrite_found_under_several_names_clears_every_name_offsets(self):
        doubled, plain = self.path("") + "/x.log", self.path("x.log")
        self.write(plain, "start\n")
        self.watch(doubled)
        self.scan()
        self.write(plain, "y" * 5000 + "\n" + ERROR_LINE * 2)
        self.scan()
        self.expect(("log:file:x.log", doubled, 1))
        self.watch(plain, doubled)
        self.write(plain, "small\n", mode="w")
        self.scan()
        self.watch(doubled)
        self.write(plain, ERROR_LINE * 2)
        self.scan()
        self.expect(("log:file:x.log", doubled, 2))

    # Lines counted under one name are not read again under another that was watched beside it,
    # whether the two share the lines' fingerprint (one file name) or not (a hard link).
    def test_a_line_counted_under_one_name_never_counts_under_another(self):
        for case in ["doubled separator", "hard link"]:
            with self.subTest(case):
                folder = self.path(case.replace(" ", "-"))
                os.mkdir(folder)
                one = os.path.join(folder, "x.log")
                self.write(one, "start\n")
                if case == "hard link":
                    another = os.path.join(folder, "y.log")
                    os.link(one, another)
                else:
                    another = folder + "//x.log"
                names = ["log:file:x.log", "log:file:" + os.path.basename(another)]
                self.watch(one, another)
                self.scan()
                self.watch(one)
                self.write(one, ERROR_LINE * 2)
                self.scan()
                self.watch(another)
                self.write(one, OTHER_ERROR_LINE * 2)
                self.scan()
                self.expect((names[0], one, 1), (names[1], another, 1))
                self.watch(one)
                self.write(one, OTHER_ERROR_LINE * 2)
                self.scan()
                if case == "hard link":
                    self.expect((names[0], one, 1), (names[1], another, 1), (names[0], one, 1))
                else:
                    self.expect((names[0], one, 1), (names[0], one, 2))
                self.forget_issues()

    @native_only
    def test_a_cbs_log_is_one_under_whichever_name_comes_first(self):
        for order in ["link first", "file first"]:
            with self.subTest(order):
                folder = self.path(order.replace(" ", "-"))
                os.mkdir(folder)
                cbs, other = os.path.join(folder, "CBS.log"), os.path.join(folder, "other.log")
                self.write(cbs, "start\n")
                self.symlink("CBS.log", other)
                names = [other, cbs] if order == "link first" else [cbs, other]
                self.watch(*names)
                self.scan()
                self.write(cbs, CBS_LINE)
                self.scan()
                issues = self.log_issues()
                self.assertEqual([(kind, count) for kind, _, count in issues], [("log:cbs", 1)])
                self.assertEqual(issues[0][1], seen_path(names[0]))
                self.forget_issues()

    def test_an_ignored_name_leaves_the_file_to_one_that_is_not(self):
        folder = self.path("L")
        os.mkdir(folder)
        cbs, doubled = os.path.join(folder, "CBS.log"), folder + "//CBS.log"
        self.write(cbs, "start\n")
        self.watch(cbs, doubled)
        self.scan()
        self.assertRun(self.cli_in_data_dir("sources", "ignore", "add", seen_path(cbs)), 0,
                       "Ignoring log %s.\n" % seen_path(cbs), "")
        self.write(cbs, CBS_LINE)
        self.scan()
        self.expect(("log:cbs", doubled, 1))

    @native_only
    def test_a_name_listed_later_does_not_take_the_file(self):
        app, hard = self.path("app.log"), self.path("hard.log")
        self.write(app, "start\n")
        self.watch(app)
        self.scan()
        self.write(app, ERROR_LINE * 2)
        self.scan()
        self.expect(("log:file:app.log", app, 1))
        os.link(app, hard)
        self.watch(hard, app)
        for count in [2, 3]:
            self.write(app, ERROR_LINE * 2)
            self.scan()
            self.expect(("log:file:app.log", app, count))


FAN_CLOEXEC, FAN_CLASS_CONTENT = 0x01, 0x04
FAN_MARK_ADD, FAN_OPEN_PERM = 0x01, 0x00010000
FAN_ALLOW = 0x01
AT_FDCWD = -100
EVENT = struct.Struct("IBBHQii")  # event_len, vers, reserved, metadata_len, mask, fd, pid
RESPONSE = struct.Struct("iI")


class OpenGate:
    """Holds every opening of one file until `then` has run: the kernel waits for our answer
    before the opener goes on, so what `then` does lands exactly between the pass's listing of
    the names and its reading of the files after that one."""

    def __init__(self, test, path, then):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.fanotify_init(FAN_CLOEXEC | FAN_CLASS_CONTENT, os.O_RDONLY)
        if self.fd < 0:
            test.skipTest("no fanotify here: %s" % os.strerror(ctypes.get_errno()))
        if libc.fanotify_mark(self.fd, FAN_MARK_ADD, ctypes.c_uint64(FAN_OPEN_PERM), AT_FDCWD,
                              path.encode()) != 0:
            err = ctypes.get_errno()
            os.close(self.fd)
            test.skipTest("no open permission events here: %s" % os.strerror(err))
        self.then = then
        self.ran = False
        self.stopping = False
        self.thread = threading.Thread(target=self._answer, daemon=True)
        self.thread.start()
        test.addCleanup(self.close)

    def _answer(self):
        # Never blocked in a read when close() comes: a descriptor closed under a blocked read
        # could be given to another file, which the answer would then be written into.
        while not self.stopping:
            if not select.select([self.fd], [], [], 0.05)[0]:
                continue
            data = os.read(self.fd, 4096)
            while data:
                length, _, _, _, _, fd, _ = EVENT.unpack_from(data)
                if not self.ran:
                    self.ran = True
                    self.then()
                os.write(self.fd, RESPONSE.pack(fd, FAN_ALLOW))
                os.close(fd)
                data = data[length:]

    def close(self):
        """Stops answering and lets the file be opened freely again (the kernel allows what is
        still waiting once the descriptor is closed)."""
        if self.fd is None:
            return
        self.stopping = True
        self.thread.join()
        os.close(self.fd)
        self.fd = None


@unittest.skipIf(IS_WINDOWS_BUILD, "the open is held through a Linux facility")
class LogFileReplacedDuringAPass(LogFileCase):
    def test_a_name_moved_to_another_file_during_the_pass_moves_no_cursor_of_the_first(self):
        other, current = self.path("other.log"), self.path("current.log")
        day1, day2 = self.path("day1.log"), self.path("day2.log")
        self.write(other, "start\n")
        self.write(day1, "start\n")
        self.symlink("day1.log", current)
        self.watch(other, current, day1)
        self.scan()
        self.write(day1, ERROR_LINE * 2)
        self.scan()
        self.expect(("log:file:current.log", current, 1))
        self.write(day2, "new day\n")
        self.write(other, "more\n")
        gate = OpenGate(self, other, lambda: self.relink("day2.log", current))
        self.scan()
        self.assertTrue(gate.ran)
        gate.close()
        self.scan()
        self.scan()
        self.expect(("log:file:current.log", current, 1))
        self.write(day1, ERROR_LINE * 2)
        self.scan()
        self.expect(("log:file:current.log", current, 1), ("log:file:day1.log", day1, 1))


if __name__ == "__main__":
    unittest.main()

"""start, stop and open against a fake tray application: pid file, control file and launch."""

import json
import os
import pwd
import shutil
import stat
import subprocess
import time
import unittest

from clirun import CLI, CliTestCase, IS_WINDOWS_BUILD, WRAPPER
from fake_programs import FakePrograms, seen_path

FAKE_TRAY = """#!/bin/sh
# Records how it was started, then stays up like the real tray application would.
{
  printf 'args=%s\\n' "$*"
  printf 'argc=%s\\n' "$#"
  printf 'data_dir=%s\\n' "${MERVANE_DATA_DIR-unset}"
  printf 'console=%s\\n' "${MERVANE_CONSOLE_LOG-unset}"
} > "$TRAY_RECORD.tmp"
mv "$TRAY_RECORD.tmp" "$TRAY_RECORD"
"""

RUNNING_TRAY = """#!/bin/sh
while true; do sleep 1; done
"""

# What tasklist prints for the one process its filters leave.
TASKLIST_LINE = "mervane.exe                   {} Console                    1     10,412 K\r\n"


class TrayControl(CliTestCase):
    def setUp(self):
        super().setUp()
        os.makedirs(self.data_dir)
        self.control = os.path.join(self.data_dir, "cli-control.json")
        self.pid_file = os.path.join(self.data_dir, "mervane-agent.pid")
        self.agent = None
        self.agent_pid = None
        self.fakes = FakePrograms(os.path.join(self.home, "fakes"))
        self.fakes.enable(self.env)

    def tearDown(self):
        if self.agent:
            self.agent.kill()
            self.agent.wait()
        super().tearDown()

    def start_fake_agent(self):
        if IS_WINDOWS_BUILD:
            # Under wine the tray application is whatever the fake tasklist lists.
            self.agent_pid = 4321
            self.fakes.reply("tasklist", f"PID eq {self.agent_pid}", stdout=TASKLIST_LINE.format(self.agent_pid))
            with open(self.pid_file, "w") as f:
                f.write(f"  {self.agent_pid} \n")
            return
        folder = os.path.join(self.home, "running")
        os.makedirs(folder)
        script = os.path.join(folder, "mervane")
        with open(script, "w") as f:
            f.write(RUNNING_TRAY)
        os.chmod(script, 0o755)
        self.agent = subprocess.Popen([script])
        self.agent_pid = self.agent.pid
        with open(self.pid_file, "w") as f:
            f.write(f"  {self.agent.pid} \n")
        # The kernel names the process after the script once the shell has started it.
        for _ in range(100):
            with open(f"/proc/{self.agent.pid}/comm") as f:
                if f.read() == "mervane\n":
                    break
            time.sleep(0.05)

    def control_text(self):
        with open(self.control, "rb") as f:
            return f.read().decode("utf-8")

    def test_stopped_agent(self):
        self.assertRun(self.cli_in_data_dir("stop"), 0, stdout="Mervane agent is not running.\n", stderr="")
        not_running = "error: Mervane agent is not running. Start it with `mervane-cli start`.\n"
        self.assertRun(self.cli_in_data_dir("open"), 1, stdout="", stderr=not_running)
        self.assertRun(self.cli_in_data_dir("open", "--view", "Issues"), 1, stdout="", stderr=not_running)
        self.assertFalse(os.path.exists(self.control))

    def test_pid_files_that_name_no_tray_application(self):
        # What tasklist says when its filters leave no process.
        self.fakes.reply("tasklist", f"PID eq {os.getpid()}",
                         stdout="INFO: No tasks are running which match the specified criteria.\r\n")
        for content in [b"letters", b"+12x", b"99999999999", b"\xff\xfe12", b"", str(os.getpid()).encode()]:
            with self.subTest(content=content):
                with open(self.pid_file, "wb") as f:
                    f.write(content)
                self.assertRun(self.cli_in_data_dir("stop"), 0, stdout="Mervane agent is not running.\n", stderr="")
        self.assertFalse(os.path.exists(self.control))

    def test_running_agent_gets_control_commands(self):
        self.start_fake_agent()
        self.assertRun(self.cli_in_data_dir("stop"), 0, stdout="Stop signal sent to the Mervane agent.\n", stderr="")
        self.assertEqual(self.control_text(), '{"action":"quit","view":null}')
        if IS_WINDOWS_BUILD:
            self.assertEqual(self.fakes.arguments("tasklist"),
                             ["/FI", "PID eq 4321", "/FI", "IMAGENAME eq mervane.exe", "/NH"])
        self.assertRun(self.cli_in_data_dir("open", "--view", "logs"), 0, stdout="Requested the Mervane window.\n")
        self.assertEqual(self.control_text(), '{"action":"open","view":"logs"}')
        self.assertRun(
            self.cli_in_data_dir("open", "--view", "Issues"),
            1,
            stdout="",
            stderr="error: Unknown view 'Issues'. Use one of: home, issues, timeline, logs, settings\n",
        )
        self.assertEqual(self.control_text(), '{"action":"open","view":"logs"}')
        self.assertRun(self.cli_in_data_dir("open"), 0, stdout="Requested the Mervane window.\n")
        self.assertEqual(self.control_text(), '{"action":"open","view":null}')
        for args in (["start"], ["start", "--autostart"]):
            os.remove(self.control)
            self.assertRun(
                self.cli_in_data_dir(*args),
                0,
                stdout="Mervane is already running; brought the window to the front.\n",
                stderr="",
            )
            self.assertEqual(self.control_text(), '{"action":"open","view":null}')

    def test_status(self):
        self.assertRun(
            self.cli_in_data_dir("status"),
            0,
            stdout="Agent: stopped\nOpen:  0 critical, 0 warning, 0 info\nScore: no samples recorded yet\n",
            stderr="",
        )
        self.start_fake_agent()
        r = self.cli_in_data_dir("status")
        self.assertEqual(r.stdout.split("\n")[:2], ["Agent: running", f"PID:   {self.agent_pid}"], r)
        self.assertEqual(r.status, 0, r)

    @unittest.skipIf(IS_WINDOWS_BUILD, "the process check of the POSIX build")
    def test_status_on_a_system_without_ps(self):
        self.start_fake_agent()
        no_programs = os.path.join(self.home, "no-programs")
        os.makedirs(no_programs)
        env = dict(self.env, PATH=no_programs)
        self.assertRun(
            self.cli_in_data_dir("status", env=env),
            0,
            stdout=f"Agent: running\nPID:   {self.agent_pid}\nOpen:  0 critical, 0 warning, 0 info\n"
            "Score: no samples recorded yet\n",
            stderr="",
        )

    @unittest.skipIf(IS_WINDOWS_BUILD, "the process check of the POSIX build")
    def test_tray_application_that_exited_is_stopped_before_it_is_reaped(self):
        folder = os.path.join(self.home, "exited")
        os.makedirs(folder)
        script = os.path.join(folder, "mervane")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(script, 0o755)
        # The test collects its child only in tearDown: until then the ended process stays a zombie.
        self.agent = subprocess.Popen([script])
        with open(self.pid_file, "w") as f:
            f.write(f"{self.agent.pid}\n")
        for _ in range(200):
            with open(f"/proc/{self.agent.pid}/status") as f:
                status = f.read()
            if "\nState:\tZ" in status:
                break
            time.sleep(0.05)
        self.assertIn("Name:\tmervane\n", status)
        self.assertIn("\nState:\tZ", status)
        self.assertRun(
            self.cli_in_data_dir("status"),
            0,
            stdout="Agent: stopped\nOpen:  0 critical, 0 warning, 0 info\nScore: no samples recorded yet\n",
            stderr="",
        )
        self.assertRun(self.cli_in_data_dir("stop"), 0, stdout="Mervane agent is not running.\n", stderr="")
        self.assertFalse(os.path.exists(self.control))

    @unittest.skipIf(IS_WINDOWS_BUILD, "the data folder of the POSIX build")
    def test_without_home_the_data_dir_is_not_under_the_working_folder(self):
        # As a system service without a user starts the program: no HOME, no XDG_DATA_HOME.
        try:
            account_home = pwd.getpwuid(os.getuid()).pw_dir
        except KeyError:
            account_home = ""
        if not account_home:
            self.skipTest("this account has no home folder in the password database")
        if os.path.exists(os.path.join(account_home, ".local", "share", "Mervane", "mervane-agent.pid")):
            self.skipTest("this account's own data directory names a tray application")
        self.start_fake_agent()
        work = os.path.join(self.home, "work")
        os.makedirs(os.path.join(work, "Mervane"))
        shutil.copy(self.pid_file, os.path.join(work, "Mervane"))
        env = {k: v for k, v in self.env.items() if k not in ("HOME", "XDG_DATA_HOME")}
        # open never writes when it fails, so the account's own data directory is only read.
        proc = subprocess.run(WRAPPER + [CLI, "open", "--view", "nowhere"], capture_output=True, env=env, cwd=work,
                              timeout=60)
        self.assertEqual(
            (proc.returncode, proc.stdout, proc.stderr),
            (1, b"", b"error: Mervane agent is not running. Start it with `mervane-cli start`.\n"),
        )
        self.assertEqual(os.listdir(os.path.join(work, "Mervane")), ["mervane-agent.pid"])

    def test_status_keeps_its_agent_line_when_the_store_fails(self):
        os.makedirs(os.path.join(self.data_dir, "mervane.db"))
        r = self.cli_in_data_dir("status")
        self.assertEqual(r.stdout, "Agent: stopped\n", r)
        self.assertEqual(r.status, 1, r)
        self.assertTrue(r.stderr.startswith("error: open sqlite: "), r)
        self.assertEqual(r.stderr.count("\n"), 1, r)

    def test_output_held_back_still_comes_before_a_later_error(self):
        # Standard output is written in blocks; an error line on a shared stream must not overtake it.
        os.makedirs(os.path.join(self.data_dir, "mervane.db"))
        proc = subprocess.run(WRAPPER + [CLI, "--data-dir", self.data_dir, "status"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=self.env, timeout=60)
        lines = proc.stdout.decode("utf-8").split("\n")
        self.assertEqual((proc.returncode, len(lines), lines[0], lines[2]), (1, 3, "Agent: stopped", ""), lines)
        self.assertTrue(lines[1].startswith("error: open sqlite: "), lines)

    def test_whatever_stands_at_the_control_files_name_is_replaced_by_the_file(self):
        self.assertRun(self.cli_in_data_dir("config", "get", "poll_seconds"), 0, stdout="15\n", stderr="")
        store = os.path.join(self.data_dir, "mervane.db")
        other = os.path.join(self.home, "other.json")
        with open(other, "w") as f:
            f.write("someone else's")
        self.start_fake_agent()

        def link_to(target):
            return lambda: os.symlink(target, self.control)

        def plain_file():
            with open(self.control, "w") as f:
                f.write('{"action":"open","view":"logs"}')

        sent = {
            "stop": ("Stop signal sent to the Mervane agent.\n", '{"action":"quit","view":null}'),
            "open": ("Requested the Mervane window.\n", '{"action":"open","view":null}'),
            "start": ("Mervane is already running; brought the window to the front.\n", '{"action":"open","view":null}'),
        }
        # Wine renames over a host link only as over what the link names: not over a file this
        # process holds open, nor over anything but a regular file.
        wine_refuses = "wine will not rename over a file open in this process, a FIFO or a device"
        # What stands at the name, how it is made, why wine cannot run it.
        cases = [
            ("link to the store", link_to("mervane.db"), wine_refuses),
            ("link to another file", link_to(other), None),
            ("link to a device", link_to("/dev/zero"), wine_refuses),
            ("dangling link", link_to("missing.json"), None),
            ("FIFO without a reader", lambda: os.mkfifo(self.control), wine_refuses),
            ("plain file", plain_file, None),
            ("missing", lambda: None, None),
        ]
        for name, make, not_on_windows in cases:
            for command, (stdout, request) in sent.items():
                with self.subTest(name, command=command):
                    if IS_WINDOWS_BUILD and not_on_windows:
                        self.skipTest(not_on_windows)
                    if os.path.lexists(self.control):
                        os.remove(self.control)
                    make()
                    # A write that waited on the FIFO would end at the harness's time-out, as a failure.
                    self.assertRun(self.cli_in_data_dir(command), 0, stdout=stdout, stderr="")
                    self.assertTrue(stat.S_ISREG(os.lstat(self.control).st_mode))
                    self.assertEqual(self.control_text(), request)
                    with open(store, "rb") as f:
                        self.assertEqual(f.read(16), b"SQLite format 3\0")
                    with open(other) as f:
                        self.assertEqual(f.read(), "someone else's")
                    self.assertFalse(os.path.lexists(os.path.join(self.data_dir, "missing.json")))
                    self.assertEqual([n for n in os.listdir(self.data_dir) if n.endswith(".tmp")], [])
        self.assertRun(self.cli_in_data_dir("config", "get", "poll_seconds"), 0, stdout="15\n", stderr="")

    def test_control_file_that_cannot_be_written(self):
        self.start_fake_agent()
        os.makedirs(self.control)  # a folder in the file's place
        r = self.cli_in_data_dir("stop")
        self.assertEqual(r.status, 1, r)
        self.assertEqual(r.stdout, "")
        self.assertTrue(r.stderr.startswith("error: "), r)
        self.assertEqual(r.stderr.count("\n"), 1, r)


class Launch(CliTestCase):
    def setUp(self):
        super().setUp()
        self.bin = os.path.join(self.home, "bin")
        os.makedirs(self.bin)
        self.cli_copy = os.path.join(self.bin, os.path.basename(CLI))
        shutil.copy2(CLI, self.cli_copy)
        self.record = os.path.join(self.home, "tray-record.txt")
        self.env["TRAY_RECORD"] = self.record
        self.fakes = FakePrograms(os.path.join(self.home, "fakes"))
        self.fakes.enable(self.env)

    def install_fake_tray(self):
        if IS_WINDOWS_BUILD:
            return seen_path(FakePrograms.install("mervane", self.bin))
        tray = os.path.join(self.bin, "mervane")
        with open(tray, "w") as f:
            f.write(FAKE_TRAY)
        os.chmod(tray, 0o755)
        return tray

    def launch(self, *args):
        return subprocess.run(WRAPPER + [self.cli_copy, "--data-dir", self.data_dir, *args], capture_output=True,
                              env=self.env, text=True, timeout=120)

    def recorded(self):
        for _ in range(400):
            if IS_WINDOWS_BUILD:
                args = self.fakes.arguments("mervane")
                if args is not None:
                    env = self.fakes.environment("mervane")
                    return {"args": " ".join(args), "argc": str(len(args)),
                            "data_dir": env.get("MERVANE_DATA_DIR", "unset"),
                            "console": env.get("MERVANE_CONSOLE_LOG", "unset")}
            elif os.path.exists(self.record):
                with open(self.record) as f:
                    return dict(line.split("=", 1) for line in f.read().splitlines())
            time.sleep(0.05)
        self.fail("the tray application did not start")

    def forget_launch(self):
        os.remove(os.path.join(self.fakes.folder, "mervane.args") if IS_WINDOWS_BUILD else self.record)

    def test_launch_with_and_without_autostart(self):
        tray = self.install_fake_tray()
        r = self.launch("start")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, f"Launched Mervane ({tray}).\n", ""))
        self.assertEqual(self.recorded(), {"args": "", "argc": "0", "data_dir": self.data_dir, "console": "warn"})
        self.forget_launch()
        r = self.launch("start", "--autostart")
        self.assertEqual((r.returncode, r.stdout), (0, f"Launched Mervane ({tray}).\n"))
        self.assertEqual(self.recorded()["args"], "--autostart")
        self.assertEqual(self.recorded()["argc"], "1")

    def test_missing_tray_executable(self):
        tray_name = "mervane.exe" if IS_WINDOWS_BUILD else "mervane"
        r = self.launch("start")
        expected = (
            f"error: Could not find the Mervane app binary at {seen_path(os.path.join(self.bin, tray_name))}. "
            "Launch the app manually, then use `mervane-cli open`.\n"
        )
        self.assertEqual((r.returncode, r.stdout, r.stderr), (1, "", expected))


@unittest.skipUnless(IS_WINDOWS_BUILD, "Windows system messages")
class LaunchOnWindows(CliTestCase):
    def test_a_tray_executable_that_is_not_a_program(self):
        bin_dir = os.path.join(self.home, "bin")
        os.makedirs(bin_dir)
        cli_copy = os.path.join(bin_dir, "mervane-cli.exe")
        shutil.copy2(CLI, cli_copy)
        with open(os.path.join(bin_dir, "mervane.exe"), "w") as f:
            f.write("this is not a program\n")
        r = subprocess.run(WRAPPER + [cli_copy, "--data-dir", self.data_dir, "start"], capture_output=True,
                           env=self.env, timeout=120)
        stderr = r.stderr.decode("utf-8", "replace")
        self.assertEqual((r.returncode, r.stdout), (1, b""), r)
        # The system's message names the file in its insert; the insert is filled, never shown as "%1".
        self.assertTrue(stderr.startswith("error: failed to launch Mervane app: "), stderr)
        self.assertRegex(stderr, r"\\bin\\mervane\.exe\b")
        self.assertNotIn("%", stderr)
        self.assertEqual(stderr.count("\n"), 1, stderr)


if __name__ == "__main__":
    unittest.main()

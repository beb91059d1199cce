"""The command line as a user meets it: statuses, streams and exact texts of the parser."""

import os
import unittest

from clirun import CliTestCase, IS_WINDOWS_BUILD

ROOT_HELP = """Command-line control for the Mervane device-health agent

Usage: mervane-cli [OPTIONS] <COMMAND>

Commands:
  start     Launch the tray agent (or focus it if already running)
  stop      Ask the running tray agent to quit
  status    Show whether the agent is running plus a health snapshot
  open      Focus the running app window, optionally on a specific view
  scan      Run a single health check now and print the summary
  watch     Continuously scan and print health at an interval
  health    Print the current health summary
  metrics   Print live device metrics (CPU, memory, disk, Wi-Fi, latency)
  issues    Inspect and manage detected issues
  groups    Manage grouped issue sections (app / location)
  sources   Manage watched / excluded / ignored log sources
  channels  Manage Windows Event Viewer channels
  latency   Manage internet-reachability (latency) targets
  timeline  Print the health-score timeline
  config    Read and change settings
  gemini    Manage the optional Google Gemini assist
  export    Export a local JSON bundle for IT
  platform  Print the detected platform
  help      Print this message or the help of the given subcommand(s)

Options:
      --data-dir <DIR>  Use an alternate Mervane data directory (SQLite store + settings)
  -h, --help            Print help
  -V, --version         Print version
"""

CHANNELS_HELP = """Manage Windows Event Viewer channels

Usage: mervane-cli channels [OPTIONS] <COMMAND>

Commands:
  list
  add
  remove
  help    Print this message or the help of the given subcommand(s)

Options:
      --data-dir <DIR>  Use an alternate Mervane data directory (SQLite store + settings)
  -h, --help            Print help
"""


class HelpAndVersion(CliTestCase):
    def test_root_help_and_version(self):
        self.assertRun(self.cli("--help"), 0, stdout=ROOT_HELP, stderr="")
        self.assertRun(self.cli("help"), 0, stdout=ROOT_HELP, stderr="")
        self.assertRun(self.cli("--version"), 0, stdout="mervane-cli 0.1.0\n", stderr="")
        self.assertRun(self.cli("-V"), 0, stdout="mervane-cli 0.1.0\n", stderr="")

    def test_no_arguments_prints_root_help_on_stderr(self):
        self.assertRun(self.cli(), 2, stdout="", stderr=ROOT_HELP)

    def test_bare_group_prints_its_help_on_stderr(self):
        self.assertRun(self.cli_in_data_dir("channels"), 2, stdout="", stderr=CHANNELS_HELP)
        self.assertRun(self.cli("channels", "--help"), 0, stdout=CHANNELS_HELP, stderr="")
        self.assertRun(self.cli("help", "channels"), 0, stdout=CHANNELS_HELP, stderr="")
        self.assertRun(self.cli("channels", "help"), 0, stdout=CHANNELS_HELP, stderr="")
        self.assertFalse(os.path.exists(self.data_dir))

    def test_help_of_a_nested_command(self):
        expected = """Set history retention in days

Usage: mervane-cli config retention [OPTIONS] <VALUE>

Arguments:
  <VALUE>

Options:
      --data-dir <DIR>  Use an alternate Mervane data directory (SQLite store + settings)
  -h, --help            Print help
"""
        self.assertRun(self.cli("help", "config", "retention"), 0, stdout=expected, stderr="")
        self.assertRun(self.cli("config", "retention", "--help"), 0, stdout=expected, stderr="")


class UsageErrors(CliTestCase):
    # Each: the arguments and the first line of the error. All end with status 2, print nothing
    # on standard output and touch nothing in the data directory.
    CASES = [
        (["bogus"], "error: unrecognized subcommand 'bogus'"),
        (["issues", "frobnicate"], "error: unrecognized subcommand 'frobnicate'"),
        (["scan", "--bogus"], "error: unexpected argument '--bogus' found"),
        (["scan", "-j"], "error: unexpected argument '-j' found"),
        (["scan", "--version"], "error: unexpected argument '--version' found"),
        (["scan", "extra"], "error: unexpected argument 'extra' found"),
        (["issues", "show"], "error: the following required arguments were not provided:"),
        (["config", "set", "poll_seconds"], "error: the following required arguments were not provided:"),
        (["latency", "rename", "http://127.0.0.1/"], "error: the following required arguments were not provided:"),
        (["export", "--out"], "error: a value is required for '--out <FILE>' but none was supplied"),
        (["config", "retention", "-1"], "error: unexpected argument '-1' found"),
        (["config", "retention", "1.5"], "error: invalid value '1.5' for '<VALUE>': invalid digit found in string"),
        (["config", "retention", "18446744073709551616"],
         "error: invalid value '18446744073709551616' for '<VALUE>': number too large to fit in target type"),
        (["config", "startup", "ON"], "error: invalid value 'ON' for '<STATE>'"),
        (["config", "notify", "Warning", "on"], "error: invalid value 'Warning' for '<KIND>'"),
        (["channels", "list", "--json", "--json"], "error: the argument '--json' cannot be used multiple times"),
        (["scan", "--json=yes"], "error: unexpected value 'yes' for '--json' found; no more were expected"),
        (["issues", "mark-seen", "--group", "g", "--log", "l"],
         "error: the argument '--group <GROUP>' cannot be used with '--log <LOG>'"),
        (["timeline", "--hours", "-5"], "error: a value is required for '--hours <HOURS>' but none was supplied"),
        (["watch", "--interval=-1"], "error: invalid value '-1' for '--interval <INTERVAL>': invalid digit found in string"),
        (["sources", "watch", "add"], "error: the following required arguments were not provided:"),
    ]

    def test_table(self):
        for args, first_line in self.CASES:
            with self.subTest(args=args):
                r = self.cli_in_data_dir(*args)
                self.assertEqual(r.status, 2, r)
                self.assertEqual(r.stdout, "", r)
                self.assertEqual(r.stderr.split("\n")[0], first_line, r)
                self.assertIn("\nUsage: mervane-cli ", r.stderr)
                self.assertTrue(r.stderr.endswith("\n\nFor more information, try '--help'.\n"), r)
                self.assertFalse(os.path.exists(self.data_dir), args)

    def test_one_error_whole(self):
        self.assertRun(
            self.cli("config", "startup", "ON"),
            2,
            stdout="",
            stderr="error: invalid value 'ON' for '<STATE>'\n"
            "  [possible values: on, off]\n"
            "\n"
            "  tip: a similar value exists: 'on'\n"
            "\n"
            "Usage: mervane-cli config startup [OPTIONS] <STATE>\n"
            "\n"
            "For more information, try '--help'.\n",
        )

    def test_data_dir_without_a_command(self):
        r = self.cli_in_data_dir()
        self.assertEqual(r.status, 2, r)
        self.assertEqual(r.stderr.split("\n")[0], "error: 'mervane-cli' requires a subcommand but one was not provided")
        self.assertFalse(os.path.exists(self.data_dir))

    @unittest.skipIf(IS_WINDOWS_BUILD, "POSIX arguments are bytes; Windows ones cannot be invalid this way")
    def test_invalid_utf8_argument(self):
        r = self.cli_in_data_dir("channels", "add", os.fsdecode(b"\xff\xfe"))
        self.assertEqual(r.status, 2, r)
        self.assertEqual(r.stderr.split("\n")[0], "error: invalid UTF-8 was detected in one or more arguments")
        self.assertFalse(os.path.exists(self.data_dir))


class Commands(CliTestCase):
    def test_platform(self):
        expected = "windows\n" if IS_WINDOWS_BUILD else "linux\n"
        self.assertRun(self.cli_in_data_dir("platform"), 0, stdout=expected, stderr="")
        self.assertFalse(os.path.exists(self.data_dir))

    def test_closed_stdout_ends_quietly(self):
        import subprocess
        from clirun import CLI, WRAPPER, program_stderr

        proc = subprocess.Popen(WRAPPER + [CLI, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        proc.stdout.close()
        _, err = proc.communicate(timeout=60)
        self.assertGreaterEqual(proc.returncode, 0, "killed by a signal")
        self.assertEqual(program_stderr(["--help"], err), b"")


if __name__ == "__main__":
    unittest.main()

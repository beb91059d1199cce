"""`cmake --install` of the build directory under test installs the program and nothing else."""

import os
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("MERVANE_BUILD_DIR", "")


def installed_files(root):
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, files in os.walk(root) for f in files)


class InstallTest(unittest.TestCase):
    def setUp(self):
        if not BUILD_DIR:
            self.skipTest("MERVANE_BUILD_DIR is not set")

    def test_prefix_and_destdir_get_the_program_alone(self):
        with tempfile.TemporaryDirectory() as tmp:
            cases = [
                # (cmake arguments, environment additions, where the files land)
                (["--prefix", os.path.join(tmp, "local")], {}, os.path.join(tmp, "local")),
                (["--prefix", "/usr"], {"DESTDIR": os.path.join(tmp, "stage")}, os.path.join(tmp, "stage", "usr")),
            ]
            for args, env, root in cases:
                with self.subTest(args=args, env=env):
                    proc = subprocess.run(["cmake", "--install", BUILD_DIR] + args, capture_output=True, text=True,
                                          env=dict(os.environ, **env), timeout=120)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    self.assertEqual(installed_files(root), [os.path.join("bin", "mervane-cli")])
                    program = os.path.join(root, "bin", "mervane-cli")
                    self.assertTrue(os.access(program, os.X_OK))
                    version = subprocess.run([program, "--version"], capture_output=True, text=True, timeout=60)
                    self.assertEqual((version.returncode, version.stdout.startswith("mervane-cli ")), (0, True))


if __name__ == "__main__":
    unittest.main()

"""scripts/lib/debian-sources.sh against a fake archive: fake apt-get and apt-cache programs serve
source packages from a folder, so that which revision is taken, what is downloaded and what a
failure says are checked without any network."""

import hashlib
import os
import subprocess
import tempfile
import textwrap
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LIBRARY = os.path.join(ROOT, "scripts", "lib", "debian-sources.sh")

# The fake programs: `apt-get ... update` fails when the archive folder holds a file "offline";
# `apt-cache ... showsrc --only-source P` prints the Package and Version lines of every folder
# P_V; `apt-get ... source --download-only --only-source P=V` copies the files of P_V into the
# working folder. Every call is appended to "calls".
FAKE_APT_GET = """#!/bin/sh
echo "apt-get $*" >>"$FAKE_ARCHIVE/calls"
for last; do :; done
case " $* " in
  *" update "*) [ ! -e "$FAKE_ARCHIVE/offline" ] || { echo "E: Failed to fetch" >&2; exit 100; }; exit 0 ;;
  *" source "*) [ -d "$FAKE_ARCHIVE/${last%%=*}_${last#*=}" ] || { echo "E: no such version" >&2; exit 100; }
    cp "$FAKE_ARCHIVE/${last%%=*}_${last#*=}"/* . ;;
esac
"""
FAKE_APT_CACHE = """#!/bin/sh
echo "apt-cache $*" >>"$FAKE_ARCHIVE/calls"
for last; do :; done
for d in "$FAKE_ARCHIVE/${last}"_*; do
  [ -d "$d" ] || continue
  printf 'Package: %s\\nVersion: %s\\n\\n' "$last" "${d##*/${last}_}"
done
"""

# Sources the library, calls debian_source with its arguments and prints what it set.
DRIVER = """#!/bin/sh
set -eu
log=$1/log
: >"$log"
fail() { echo "fail: $1"; exit 1; }
quiet() { "$@" >>"$log" 2>&1; }
. "$LIBRARY"
debian_source "$@"
echo "taken $debian_version"
echo "dsc ${debian_dsc##*/}"
"""

UPSTREAM = b"upstream tarball of foo 1.2\n"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class DebianSourceTest(unittest.TestCase):
    def setUp(self):
        self.fresh()

    def fresh(self):
        """An empty archive and deps folder."""
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.archive = os.path.join(self.tmp.name, "archive")
        self.deps = os.path.join(self.tmp.name, "deps")
        self.bin = os.path.join(self.tmp.name, "bin")
        for d in (self.archive, self.deps, self.bin):
            os.makedirs(d)
        for name, text in (("apt-get", FAKE_APT_GET), ("apt-cache", FAKE_APT_CACHE), ("driver", DRIVER)):
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.pins = f"\n{sha256(UPSTREAM)}  foo_1.2.orig.tar.xz\n"

    def publish(self, version, upstream=UPSTREAM):
        """Puts the source package foo=VERSION into the fake archive."""
        folder = os.path.join(self.archive, f"foo_{version}")
        os.makedirs(folder)
        files = {f"foo_{version.split('-')[0]}.orig.tar.xz": upstream,
                 f"foo_{version}.debian.tar.xz": f"debian part of {version}\n".encode()}
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        sums = "".join(f" {sha256(data)} {len(data)} {name}\n" for name, data in files.items())
        with open(os.path.join(folder, f"foo_{version}.dsc"), "w") as f:
            f.write(f"Source: foo\nVersion: {version}\nChecksums-Sha256:\n{sums}")

    def run_driver(self, version):
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"], FAKE_ARCHIVE=self.archive,
                   LIBRARY=LIBRARY)
        open(os.path.join(self.archive, "calls"), "w").close()
        proc = subprocess.run([os.path.join(self.bin, "driver"), self.deps, "foo", version, self.pins],
                              capture_output=True, text=True, env=env, timeout=60)
        with open(os.path.join(self.archive, "calls")) as f:
            calls = f.read()
        return proc.returncode, proc.stdout, proc.stderr, calls

    def test_the_named_revision_or_the_newest_of_the_same_upstream_version(self):
        cases = [
            # (published, named, taken)
            (["1.2-1", "1.2-2"], "1.2-1", "1.2-1"),
            (["1.2-2+deb12u5", "1.2-2+deb12u15", "1.3-1"], "1.2-2+deb12u1", "1.2-2+deb12u15"),
            (["1.2-2+deb12u5", "1.2-2+deb12u15"], "1.2-2+deb12u99", "1.2-2+deb12u15"),
        ]
        for published, named, taken in cases:
            with self.subTest(published=published, named=named):
                self.fresh()
                for v in published:
                    self.publish(v)
                status, out, err, calls = self.run_driver(named)
                self.assertEqual((status, out), (0, f"taken {taken}\ndsc foo_{taken}.dsc\n"), err)
                self.assertIn(f"source --download-only --only-source foo={taken}", calls)
                said = f"driver: the Debian archive does not have foo {named}; taking {taken}, the newest revision of foo 1.2 that it has\n"
                self.assertEqual(said in err, taken != named, err)
                with open(os.path.join(self.deps, "download", "foo.revision")) as f:
                    self.assertEqual(f.read(), f"{named} {taken}\n")

    def test_a_revision_already_downloaded_is_taken_without_the_archive(self):
        self.publish("1.2-2")
        self.assertEqual(self.run_driver("1.2-1")[0], 0)
        open(os.path.join(self.archive, "offline"), "w").close()
        status, out, err, calls = self.run_driver("1.2-1")
        self.assertEqual((status, out, calls), (0, "taken 1.2-2\ndsc foo_1.2-2.dsc\n", ""), err)
        # Another named revision asks the archive again.
        status, out, _, calls = self.run_driver("1.2-3")
        self.assertEqual(status, 1)
        self.assertIn("update", calls)

    def test_failures_say_what_went_wrong(self):
        offline = "fail: the Debian archive could not be reached (apt-get update of the source package lists failed)\n"
        gone = "fail: the Debian archive no longer has foo 1.2; it offers foo 1.3-1, foo 1.10-1: update the pins in {}\n"
        cases = [
            # (published, offline, upstream tarball, output)
            (["1.2-1"], True, UPSTREAM, offline),
            (["1.3-1", "1.10-1"], False, UPSTREAM, gone),
            ([], False, UPSTREAM, "fail: the Debian archive offers no source package foo\n"),
            (["1.2-1"], False, b"another tarball\n",
             "fail: the source package foo 1.2-1 is not as pinned: the upstream tarball foo_1.2.orig.tar.xz "
             "does not match its pinned SHA-256\n"),
        ]
        for published, is_offline, upstream, expected in cases:
            with self.subTest(published=published, offline=is_offline):
                self.fresh()
                for v in published:
                    self.publish(v, upstream)
                if is_offline:
                    open(os.path.join(self.archive, "offline"), "w").close()
                status, out, err, _ = self.run_driver("1.2-1")
                self.assertEqual((status, out), (1, expected.format(os.path.join(self.bin, "driver"))), err)

    def test_an_upstream_tarball_without_a_pin_is_refused(self):
        self.publish("1.2-1")
        self.pins = "\n"
        status, out, err, _ = self.run_driver("1.2-1")
        self.assertEqual((status, out), (1, "fail: the source package foo 1.2-1 is not as pinned: the upstream "
                                            "tarball foo_1.2.orig.tar.xz has no pinned SHA-256\n"), err)


if __name__ == "__main__":
    unittest.main()

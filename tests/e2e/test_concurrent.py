"""Two runs on one DOSDIR at once. A run that may change the package store
holds its lock until it ends; a second run says once that it waits, waits,
and then does what it would have done had it started after the first. The
lock goes with a killed run, also while a program it started lives on.

The unpacker is the real unzip, and the command interpreter the usual
stand-in, each behind a wrapper that notes its call and first sleeps (0.4 s,
or SLOW_SECONDS) or, in the first run, waits until the test opens its gate:
the second run starts while the first is inside one of them, and the first
goes on only once the second has said that it waits (or, were there no lock,
has gone its own way)."""

import os
import re
import shutil
import signal
import subprocess
import time
import unittest

import hashlib

from movra_e2e import (MOVRA_BIN, alive, find_nocase, SANITIZER_MARKS, SYSTEM_PATH, MovraTestCase, Result,
                       package, tree, with_overrides)

WAITING = "Waiting for another MOVRA to finish with C:\\DOS\\packages....\n"
TEMP_NAME = re.compile(r"^[a-z][0-9]{5}\.tmp$", re.IGNORECASE)

# Notes its process number, sleeps or waits for the gate file, then becomes
# the real program.
SLOW = """#!/usr/bin/python3
import os, sys, time
with open(%(log)r, "a") as log:
    log.write("%%d %%s\\n" %% (os.getpid(), " ".join(sys.argv)))
gate = os.environ.get("SLOW_GATE")
word = os.environ.get("SLOW_GATE_WORD")
if gate and (not word or word in sys.argv[1:]):
    deadline = time.monotonic() + 60
    while not os.path.exists(gate) and time.monotonic() < deadline:
        time.sleep(0.01)
else:
    time.sleep(float(os.environ.get("SLOW_SECONDS", "0.4")))
os.execv(%(real)r, [%(real)r] + sys.argv[1:])
"""

PACKAGES = {
    name: package(name, files={"bin/%s.com" % name: "%s program" % name,
                               "doc/%s/readme.txt" % name: "about %s" % name},
                  scripts={"remove.bat": "@ECHO OFF\r\nECHO removing %s\r\n" % name})
    for name in ("aaa", "bbb", "ccc")
}

# Packages whose members reach for the store's lock: the file that older
# MOVRAs locked, as a file and as a folder.
HOSTILE = {
    "lckfile": package("lckfile", files={"bin/lckfile.com": "l"},
                       scripts={"remove.bat": "@ECHO OFF\r\n"}),
    "lckdir": package("lckdir", files={"bin/lckdir.com": "l"}),
}
HOSTILE["lckfile"]["packages/MOVRA.LCK"] = "taken"
HOSTILE["lckdir"]["packages/MOVRA.LCK/inside.txt"] = "taken"

# (case, packages installed before, the first run's words, the second's).
CASES = [
    ("install beside install", (), ("aaa.zip",), ("bbb.zip", "ccc.zip")),
    ("install beside removal", ("bbb",), ("aaa.zip",), ("/F", "/REMOVE", "bbb")),
    ("install beside the same install", (), ("aaa.zip",), ("aaa.zip",)),
    ("removal beside install", ("bbb",), ("/F", "/REMOVE", "bbb"), ("aaa.zip",)),
]


def tree_digest(content):
    return hashlib.sha1(content.encode("latin-1")).hexdigest()


class ConcurrentRunsTest(MovraTestCase):

    def setUp(self):
        super().setUp()
        self.slow_log = self.logs / "slow.log"
        unzip = shutil.which("unzip", path=SYSTEM_PATH)
        self.assertIsNotNone(unzip, "unzip is not installed")
        self.write_standin("unzip", SLOW % {"log": str(self.slow_log), "real": unzip})
        self.write_standin("slowcommand", SLOW % {"log": str(self.slow_log),
                                                  "real": self.env["COMSPEC"]})
        self.env["COMSPEC"] = str(self.bin / "slowcommand")
        for name, members in list(PACKAGES.items()) + list(HOSTILE.items()):
            self.add_package("zip", name, members)

    def start(self, args, env=None):
        return subprocess.Popen([str(MOVRA_BIN), *args], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                cwd=str(self.repo), env=with_overrides(self.env, env))

    def finish(self, proc, args):
        out, err = proc.communicate(timeout=120)
        result = Result(list(args), proc.returncode, out.decode("latin-1"), err.decode("latin-1"))
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, result.err, "sanitizer report:\n%r" % result)
        return result

    def first_line(self, proc):
        """The first line of the run's standard output, read as it comes;
        finish() gets the rest."""
        line = b""
        while not line.endswith(b"\n"):
            byte = os.read(proc.stdout.fileno(), 1)
            if not byte:
                break
            line += byte
        return line.decode("latin-1")

    def slow_calls(self):
        return self.slow_log.read_text().splitlines() if self.slow_log.exists() else []

    def wait_for_slow(self, proc):
        """Once the run is inside its first slow program, that program's
        process number."""
        deadline = time.monotonic() + 30
        while not self.slow_calls():
            self.assertIsNone(proc.poll(), "the run ended before it started a program")
            self.assertLess(time.monotonic(), deadline, "the run never started a program")
            time.sleep(0.01)
        return int(self.slow_calls()[0].split()[0])

    def fresh_dosdir(self, name, installed):
        """An empty DOS tree C:\\NAME with the packages installed; its DOSDIR."""
        folder = self.drive_c / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        dosdir = "C:\\" + name
        for package_name in installed:
            self.assertRun(self.run_movra(package_name + ".zip", cwd=self.repo,
                                          env={"DOSDIR": dosdir, "SLOW_SECONDS": "0"}), 0)
        return dosdir

    def assert_store_sound(self, folder):
        """No temporary file in the store or the current directory, and every
        package of the store recorded whole: its list names what it brought,
        and all of that is there."""
        store = folder / "packages"
        self.assertEqual([n for n in os.listdir(store) if TEMP_NAME.match(n)], [])
        self.assertEqual([n for n in os.listdir(self.repo) if TEMP_NAME.match(n)], [])
        on_disk = tree(folder)
        for entry in os.listdir(store):
            if not entry.lower().endswith(".lst"):
                continue
            name = entry[:-4].lower()
            members = PACKAGES.get(name) or HOSTILE[name]
            listed = {line.rstrip("/") for line in (store / entry).read_text().splitlines()}
            self.assertLessEqual(set(members), listed, name)
            self.assertLessEqual(listed, set(on_disk), name)
            for path, content in members.items():
                self.assertEqual(on_disk[path][1], tree_digest(content), name)

    def test_a_second_run_waits_and_then_does_its_work(self):
        for case, installed, first_args, second_args in CASES:
            with self.subTest(case):
                # What the two commands do one after the other.
                ref = self.fresh_dosdir("REF", installed)
                serial = [self.run_movra(*args, cwd=self.repo, env={"DOSDIR": ref, "SLOW_SECONDS": "0"})
                          for args in (first_args, second_args)]

                self.fresh_dosdir("DOS", installed)
                if self.slow_log.exists():
                    self.slow_log.unlink()
                gate = self.scratch / "gate"
                if gate.exists():
                    gate.unlink()
                first = self.start(first_args, env={"SLOW_GATE": str(gate)})
                self.wait_for_slow(first)
                second = self.start(second_args)
                said = self.first_line(second)
                gate.touch()
                second_result = self.finish(second, second_args)
                first_result = self.finish(first, first_args)

                self.assertRun(first_result, serial[0].code, serial[0].out)
                # Said while the first still held the store, and only once.
                self.assertEqual(said, WAITING)
                self.assertRun(second_result, serial[1].code, serial[1].out)
                self.assertEqual(tree(self.dos), tree(self.drive_c / "REF"))
                self.assert_store_sound(self.dos)

    def test_an_archive_cannot_reach_the_lock(self):
        """An archive that brings packages/MOVRA.LCK, the file older MOVRAs
        locked, is refused before anything is unpacked: nothing lands at
        the store's top, and the next run does its work."""
        for name in HOSTILE:
            with self.subTest(name):
                self.fresh_dosdir("DOS", ("bbb",))
                self.assertRun(self.run_movra(name + ".zip", cwd=self.repo, env={"SLOW_SECONDS": "0"}), 1,
                               "Unsafe file names in %s.zip.\n" % name)
                self.assertIsNone(find_nocase(self.dos / "packages", "MOVRA.LCK"))
                self.assertIsNone(find_nocase(self.dos / "packages", name + ".lst"))
                self.assertRun(self.run_movra("/F", "/REMOVE", "bbb", env={"SLOW_SECONDS": "0"}), 0,
                               "removing bbb\n")
                self.assert_store_sound(self.dos)
                self.assertEqual(os.listdir(self.dos / "packages"), [])

    def test_a_killed_run_does_not_block_the_next(self):
        first = self.start(("aaa.zip",), env={"SLOW_SECONDS": "60"})
        unzip = self.wait_for_slow(first)
        self.addCleanup(lambda: alive(unzip) and os.kill(unzip, signal.SIGKILL))
        first.send_signal(signal.SIGKILL)
        self.assertEqual(self.finish(first, ("aaa.zip",)).code, -signal.SIGKILL)
        # The unpacker it started lives on, and holds nothing of the lock.
        self.assertTrue(alive(unzip))

        started = time.monotonic()
        self.assertRun(self.run_movra("bbb.zip", cwd=self.repo), 0,
                       "Unpacking....\nPackage installed.\n")
        self.assertLess(time.monotonic() - started, 30)
        os.kill(unzip, signal.SIGKILL)
        self.assertRun(self.run_movra("aaa.zip", cwd=self.repo), 0,
                       "Unpacking....\nPackage installed.\n")
        self.assert_store_sound(self.dos)
        self.assertEqual(sorted(n.lower() for n in os.listdir(self.dos / "packages")),
                         ["aaa", "aaa.lst", "bbb", "bbb.lst"])


if __name__ == "__main__":
    unittest.main()

"""The bundled sample packages, built by samples/make-packages as the demo
builds them, go through the demo's steps and leave a clean tree; and
scripts/demo itself runs on the programs under test."""

import os
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from movra_e2e import (CLEARED, InOrderMixin, SANITIZER_MARKS, SOURCE, SYSTEM_PATH, MovraTestCase, ask_needs, ask_remove,
                       ask_version, tree)

BUILD = Path(os.environ.get("MOVRA_BUILD") or SOURCE / "build")

INSTALLED = "Unpacking....\nPackage installed.\n"


class SamplesTest(MovraTestCase):

    def test_the_demo_road(self):
        subprocess.run(["bash", str(SOURCE / "samples" / "make-packages"), str(self.drive_c)],
                       check=True, stdout=subprocess.DEVNULL)
        self.env["PKGDIRS"] = "C:\\PKGS"
        pristine = tree(self.dos)
        c = self.drive_c

        self.assertRun(self.run_movra("greet.7z", stdin="y", cwd=c), 0,
                       ask_needs("corelib", "y") + INSTALLED
                       + 'This package recommends "notes"\n'
                       + "Unpacking....\nConfiguring....\ngreet: writing C:\\DOS\\greet.cfg\n"
                         "Package installed.\n")
        self.assertEqual((self.dos / "greet.cfg").read_text(), "greeting=Hello from Corvane!\n")
        self.assertRun(self.run_movra("notes.zip", cwd=c), 0, INSTALLED)
        self.assertEqual(sorted(self.run_movra("/DISPLAY", "*", cwd=c).out.splitlines()),
                         ["corelib", "greet", "notes"])
        self.assertRun(self.run_movra("/DESC", "greet", cwd=c), 0,
                       "Prints a friendly greeting.\n"
                       "Needs corelib; writes its settings to %DOSDIR%\\GREET.CFG\n"
                       "when it is installed.\n")
        self.assertRun(self.run_movra("/CHECK", "greet", cwd=c), 0,
                       "Dependencies met or there aren't dependencies.\n")
        self.assertRun(self.run_movra("C:\\UPDATES\\corelib.zip", stdin="y", cwd=c), 0,
                       ask_version("1.0", "1.1", "y") + "Upgrading....\nPackage extracted\n")
        self.assertRun(self.run_movra("/DESC:Version", "corelib", cwd=c), 0, "1.1\n")
        self.assertRun(self.run_movra("/REMOVE", "greet", stdin="y", cwd=c), 0,
                       ask_remove("greet", "y") + "greet: removing C:\\DOS\\greet.cfg\n")
        self.assertFalse((self.dos / "greet.cfg").exists())
        self.assertRun(self.run_movra("/F", "/REMOVE", "corelib", "notes", cwd=c), 0, "")
        self.assertEqual(tree(self.dos), dict(pristine, packages="dir"))


class DemoTest(InOrderMixin, unittest.TestCase):
    maxDiff = None

    def test_the_demo_runs_to_its_end(self):
        """scripts/demo on the programs of this build, from a clean
        environment: every step ends as it should, the signed repository
        that it makes answers by name, /LOOK and /UP, and nothing of it
        stays behind (its scratch folder, its web server)."""
        with tempfile.TemporaryDirectory(prefix="movra-demo-test-") as tmp:
            env = {k: v for k, v in os.environ.items() if k not in CLEARED and not k.startswith("MOVRA")}
            env.update(MOVRA_DEMO_BUILD=str(BUILD), PATH=SYSTEM_PATH, TMPDIR=tmp)
            proc = subprocess.Popen(["bash", str(SOURCE / "scripts" / "demo")], stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, env=env, start_new_session=True)
            try:
                out = proc.communicate(timeout=300)[0].decode("utf-8", "replace")
            finally:
                # The demo's own web server, should the demo not have stopped
                # it: a moment to end after the demo's kill, then gone.
                leftover = True
                for _ in range(50):
                    leftover = subprocess.run(["pgrep", "-g", str(proc.pid)], capture_output=True).returncode == 0
                    if not leftover:
                        break
                    time.sleep(0.05)
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.assertEqual(proc.returncode, 0, out)
            self.assertFalse(leftover, "the demo left a process running:\n" + out)
            self.assertEqual(os.listdir(tmp), [], "the demo left files behind")
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, out)
        self.assertTrue(out.endswith("Demo finished.\n"), out)
        self.assertInOrder(out, [
            "== Install greet (7z)", 'This package needs "corelib" installed', "Package installed.\n",
            "== Upgrade corelib 1.0 to 1.1", "Proceed (Y/N)? y", "== Remove greet"])
        if "(this MOVRA knows no repositories yet" in out:
            self.skipTest("this MOVRA knows no repositories yet")
        entry = "CORVANE=http://127.0.0.1:"
        self.assertInOrder(out, [
            "$ signify-openbsd -G -n", "$ movra-index --origin CORVANE", "$ signify-openbsd -S",
            "Format: 1\nOrigin: CORVANE\n",
            "C:\\> movra /LOOK\n", entry, "greet 2.3 - Prints a friendly greeting.",
            "notes 0.9 (installed 0.9) - ",
            "C:\\> printf 'y' | movra greet\n", 'This package needs "corelib" installed', "Package installed.\n",
            "Package installed.\n",
            "C:\\> movra /LOOK corelib\n", entry, "corelib 1.1 (installed 1.0) - ",
            "C:\\> printf 'y' | movra /UP\n", "Proceed (Y/N)? y", "Package extracted\n",
            "C:\\> movra /UP\n", "All packages are up to date.\n",
            "C:\\> movra /DESC:Version corelib\n1.1\n"])


if __name__ == "__main__":
    unittest.main()

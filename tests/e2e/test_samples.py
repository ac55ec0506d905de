"""The bundled sample packages, built by samples/make-packages as the demo
builds them, go through the demo's steps and leave a clean tree."""

import subprocess
import unittest

from movra_e2e import SOURCE, MovraTestCase, ask_needs, ask_remove, ask_version, tree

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


if __name__ == "__main__":
    unittest.main()

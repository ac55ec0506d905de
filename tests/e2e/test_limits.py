"""Input at and past the fixed limits (8.3 names, 29-character dependency
pieces, 143-character paths, 4095-character LSM lines, catalog sizes):
defined outcomes, no sanitizer report, nothing written outside DOSDIR."""

import unittest

from movra_e2e import MovraTestCase, make_zip, package, tree

INSTALLED = "Unpacking....\nPackage installed.\n"


class LimitsTest(MovraTestCase):

    def outside_dosdir(self, dosdir_host=None):
        """Drive C:'s tree without DOSDIR's subtree."""
        root = str((dosdir_host or self.dos).relative_to(self.drive_c))
        return {k: v for k, v in tree(self.drive_c).items()
                if k != root and not k.startswith(root + "/")}

    def test_long_dosdir(self):
        make_zip(self.repo / "foo.zip", package("foo", files={"bin/foo.com": "f"}))
        for length in (100, 120, 135, 139, 143, 150, 200):
            with self.subTest(length=length):
                dosdir = "C:\\" + "D" * (length - 3)
                host = self.host(dosdir)
                host.mkdir()
                before = self.outside_dosdir(host)
                env = {"DOSDIR": dosdir}
                install = self.run_movra("foo.zip", cwd=self.repo, env=env)
                # Short enough for every record path: it must work.
                self.assertIn(install.code, (0,) if length <= 100 else (0, 1, 3), install)
                if install.code == 0:
                    self.assertTrue((host / "bin" / "foo.com").exists(), install)
                removal = self.run_movra("/F", "/REMOVE", "foo", env=env)
                self.assertIn(removal.code, (0, 2, 8), removal)
                self.assertEqual(self.outside_dosdir(host), before)
                self.run_movra("/DISPLAY", "*", env=env)
                self.run_movra("/DESC", "foo", env=env)

    def test_long_arguments(self):
        make_zip(self.repo / "foo.zip", package("foo", files={"bin/foo.com": "f"}))
        deep = self.drive_c / ("P" * 140)
        make_zip(deep / "foo.zip", package("foo", files={"bin/foo.com": "f"}))
        cases = [
            (("ABCDEFGHIJ.ZIPX",), {}, 2, "No package found: ABCDEFGH.ZIP\n"),
            (("C:\\%s\\foo.zip" % ("P" * 140),), {}, 255, "Drive or directory nonexistant.\n"),
            (("/DESC:ABCDEFGHIJKLMN", "foo"), {}, 2, "No package found: foo\n"),
            (("foo.zip",), {"PKGDIRS": "C:\\" + "Q" * 300 + ";C:\\REPO"}, 0, INSTALLED),
            (("/DESC:ABCDEFGHIJKLMN", "foo"), {}, 0,
             'Couldn\'t get "ABCDEFGHIJKLMN" field for: foo\n'),
            (("x" * 300,), {}, 2, None),
            (("C:\\" + "\\".join(["sub"] * 60) + "\\x.zip",), {}, 255, None),
            (("http://127.0.0.1:9/" + "n" * 300 + ".zip",), {}, 9,
             "Could not download package from internet.\n"),
            (("http://127.0.0.1:9/x.zip",), {"TEMP": "C:\\" + "T" * 300}, 9,
             "Could not download package from internet.\n"),
        ]
        for args, env, code, out in cases:
            with self.subTest(args=[a[:40] for a in args]):
                self.assertRun(self.run_movra(*args, env=env), code, out)

    def test_long_dependency_lines_and_answers(self):
        self.env["PKGDIRS"] = "C:\\REPO"
        depends = "x" * 100 + "\n" + "a || " + "b" * 40 + "\n" + "c" * 29 + "\n"
        make_zip(self.repo / "long.zip", package("long", files={"bin/long.com": "l"},
                                                 scripts={"depends.txt": depends}))
        result = self.run_movra("long.zip")
        self.assertEqual(result.code, 1, result)
        # 100 characters are four pieces, each a need of its own; the 29
        # characters are one, its line end an empty piece.
        self.assertEqual(result.out.count('needs "xxxxxxxxxxxxxxxxxxxxxxxxxxxxx" installed'), 3,
                         result)
        self.assertIn('needs "%s" installed' % ("c" * 29), result.out)
        self.assertEqual(self.installed_files(), {})

        bat = "ECHO %s > %%DOSDIR%%\\packages\\chatty\\needs.txt\r\n" % ("n" * 300)
        make_zip(self.repo / "chatty.zip", package("chatty", files={"bin/chatty.com": "c"},
                                                   scripts={"depends.bat": bat}))
        self.assertRun(self.run_movra("chatty.zip"), 1, "Running depends.bat....\n")

    def test_long_lsm_and_list_lines(self):
        text = ("Version: " + "9" * 5000 + "\nDescription: " + "d" * 4000 + "\n"
                + "  " + "e" * 4000 + "\n")
        self.add_package("zip", "big", package("big", files={"bin/big.com": "b"}, lsm_text=text))
        self.assertRun(self.run_movra("big.zip", cwd=self.repo), 0, INSTALLED)
        desc = self.run_movra("/DESC", "big")
        self.assertEqual(desc.code, 0, desc)
        self.assertLessEqual(len(desc.out), 4096, desc)
        self.assertTrue(desc.out.startswith("d" * 4000), desc)
        self.assertEqual(self.run_movra("/DESC:Version", "big").code, 0)
        # The same version again: both values read through the shared buffer.
        self.assertRun(self.run_movra("big.zip", cwd=self.repo), 0,
                       "Version to be installed is the same as installed package.\n")
        with open(self.dos / "packages" / "big.lst", "a") as f:
            f.write("z" * 1000 + "\n" + "bin/" * 200 + "\n")
        self.assertIn(self.run_movra("/F", "/REMOVE", "big").code, (0, 8))
        self.assertFalse((self.dos / "bin" / "big.com").exists())

    def test_catalog_sizes_and_paths(self):
        nls = self.drive_c / "NLS"
        nls.mkdir()
        line = "1.1:Zu wenige Argumente.\\n\n"
        for size, used in [(8190, True), (8191, False)]:
            with self.subTest(size=size):
                (nls / "MOVRA.de").write_text(line + "#" * (size - len(line) - 1) + "\n")
                result = self.run_movra(env={"LANG": "de", "NLSPATH": "C:\\NLS"})
                self.assertRun(result, 4, "Zu wenige Argumente.\n" if used
                               else "Insufficient arguments.\n")
        self.assertRun(self.run_movra(env={"LANG": "de", "NLSPATH": "C:\\" + "N" * 200}), 4,
                       "NLSPATH overflow\r\nInsufficient arguments.\n")
        (nls / "MOVRA.de").write_text(line)
        self.assertRun(self.run_movra(env={"LANG": "de-DE.UTF-8@euro", "NLSPATH": "C:\\NLS"}),
                       4, "Zu wenige Argumente.\n")


if __name__ == "__main__":
    unittest.main()

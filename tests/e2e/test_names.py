"""Names: a package whose name is another's plus x keeps its own records;
names from folder searches that cannot name a package, and names too long
for the records' paths, are refused one by one while the rest go on."""

import shutil
import unittest

from movra_e2e import MovraTestCase, find_nocase, lsm, make_zip, package, tree

INSTALLED = "Unpacking....\nPackage installed.\n"


class SuffixedNameTest(MovraTestCase):
    """FOOX and FOO side by side: FOOx is also the legacy name of FOO's
    records, and names are compared without case."""

    def install_both(self, foo_members=None):
        self.add_package("zip", "FOOX", package("FOOX", files={"BIN/FOOX.EXE": "foox"}))
        self.add_package("zip", "FOO", foo_members or package("FOO", files={"BIN/FOO.EXE": "foo"}))
        self.assertRun(self.run_movra("FOOX.ZIP", cwd=self.repo), 0, INSTALLED)
        self.assertRun(self.run_movra("FOO.ZIP", cwd=self.repo), 0, INSTALLED)
        return {k: v for k, v in tree(self.dos).items()
                if "FOOX" in k.upper() or k in ("packages", "appinfo", "BIN")}

    def assertFooxWhole(self, before, listed="FOOX\n"):
        now = tree(self.dos)
        for path, entry in before.items():
            self.assertEqual(now.get(path), entry, path)
        self.assertRun(self.run_movra("/DISPLAY", "*"), 0, listed)

    def test_removing_foo_keeps_foox(self):
        foox = self.install_both()
        self.assertRun(self.run_movra("/F", "/REMOVE", "FOO"), 0, "")
        self.assertFooxWhole(foox)
        self.assertFalse((self.dos / "BIN" / "FOO.EXE").exists())

    def test_upgrading_foo_keeps_foox(self):
        foox = self.install_both()
        self.add_package("zip", "FOO", package("FOO", "2.0", files={"BIN/FOO.EXE": "foo 2"}))
        self.assertRun(self.run_movra("/F", "FOO.ZIP", cwd=self.repo), 0,
                       "Upgrading....\nPackage extracted\n")
        self.assertFooxWhole(foox, "FOO\nFOOX\n")
        self.assertEqual((self.dos / "BIN" / "FOO.EXE").read_text(), "foo 2")

    def test_version_check_reads_no_lsm_of_foox(self):
        # FOOX also brings a file appinfo\FOOX without extension, the legacy
        # name of FOO's LSM; FOO's archive has no LSM of its own.
        members = package("FOOX", "9.9", files={"BIN/FOOX.EXE": "foox"})
        members["appinfo/FOOX"] = lsm("FOOX", "9.9")
        self.add_package("zip", "FOOX", members)
        self.assertRun(self.run_movra("FOOX.ZIP", cwd=self.repo), 0, INSTALLED)
        self.add_package("zip", "FOO", {"BIN/FOO.EXE": "foo"})
        (self.repo / "FOO.lsm").write_text(lsm("FOO", "1.0"))
        self.assertRun(self.run_movra("FOO.ZIP", cwd=self.repo), 0, INSTALLED)
        self.assertRun(self.run_movra("FOO.ZIP", cwd=self.repo), 0,
                       "Couldn't get version of installed FOO.\nUpgrading....\nPackage extracted\n")

    def test_real_legacy_records_still_go(self):
        # The legacy layout of the batch front end: FOOx.lst, the script
        # folder FOOx and the LSM appinfo\FOOx without extension; or a lone
        # FOOx.lst. No package FOOX of its own is installed.
        cases = [("whole layout", True), ("lone list", False)]
        for what, whole in cases:
            with self.subTest(what):
                self.add_package("zip", "FOO", package("FOO", files={"BIN/FOO.EXE": "foo"}))
                self.assertRun(self.run_movra("FOO.ZIP", cwd=self.repo), 0, INSTALLED)
                (self.dos / "OLD").mkdir()
                (self.dos / "OLD" / "FILE.TXT").write_text("old")
                listed = "OLD/\r\nOLD/FILE.TXT\r\n"
                if whole:
                    (self.dos / "appinfo" / "FOOx").write_text(lsm("FOO", "0.1"))
                    (self.dos / "packages" / "FOOx").mkdir()
                    (self.dos / "packages" / "FOOx" / "REMOVE.BAT").write_text("@echo off\r\n")
                    listed += "appinfo/FOOx\r\n"
                (self.dos / "packages" / "FOOx.lst").write_text(listed)
                self.assertRun(self.run_movra("/F", "/REMOVE", "FOO"), 0, "")
                self.assertEqual(self.installed_files(), {})
                self.assertEqual(tree(self.dos / "packages"), {})


class UnusableNameTest(MovraTestCase):
    """Names a folder search returns that cannot be a package's name."""

    def setUp(self):
        super().setUp()
        # What the faulty paths would reach, outside DOSDIR on drive C:.
        for planted in ("EVIL.lst", "X.lst", "X/REMOVE.BAT"):
            target = self.drive_c / planted
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text("@echo off\r\necho ran %s\r\n" % planted)
        self.planted = tree(self.drive_c)

    def assertNothingOutside(self):
        now = tree(self.drive_c)
        for path, entry in self.planted.items():
            if not path.startswith(("DOS", "WORK", "REPO", "TMP")):
                self.assertEqual(now.get(path), entry, path)
        self.assertEqual(sorted(p for p in now if "/" not in p), sorted(p for p in self.planted if "/" not in p))

    def test_archive_names(self):
        good = package("GOOD", files={"BIN/GOOD.EXE": "good"})
        cases = [
            ("..\\..\\EVIL.ZIP", "..\\..\\EVIL.ZIP"),
            ("..\\..\\X.ZIP", "..\\..\\X.ZIP"),
            (".ZIP", ".ZIP"),
            ("...ZIP", "...ZIP"),
            ("A:B.ZIP", "A:B.ZIP"),
            ("A*B.ZIP", "A*B.ZIP"),
            ("A?B.ZIP", "A?B.ZIP"),
            ("A\x1b[2JB.ZIP", "A?[2JB.ZIP"),
        ]
        for args in (("*.ZIP",), ("/F", "*.ZIP")):
            for name, shown in cases:
                with self.subTest(args=args, name=shown):
                    shutil.rmtree(self.work)
                    shutil.rmtree(self.dos)
                    self.dos.mkdir()
                    make_zip(self.work / "GOOD.ZIP", good)
                    make_zip(self.work / name, package("EVIL", files={"BIN/EVIL.EXE": "evil"}))
                    result = self.run_movra(*args)
                    self.assertRun(result, 2)
                    self.assertOutputOrder(result, "No package found: %s\n" % shown)
                    self.assertOutputOrder(result, INSTALLED)
                    self.assertEqual(len(result.out), len("No package found: %s\n" % shown) + len(INSTALLED))
                    self.assertEqual(sorted(tree(self.dos / "packages")), ["GOOD", "GOOD.lst"])
                    self.assertNothingOutside()

    def test_installed_names(self):
        # Folders under packages\ made by members such as packages/..\..\X/f.
        self.add_package("zip", "GOOD", package("GOOD", files={"BIN/GOOD.EXE": "good"}))
        cases = [("..\\..\\X", "..\\..\\X"), (".X", ".X"), ("A\x07", "A?")]
        modes = [("/REMOVE", "/F"), ("/CHECK",), ("/CONFIGURE",), ("/DISPLAY",)]
        for name, shown in cases:
            for mode in modes:
                with self.subTest(name=shown, mode=mode):
                    self.assertRun(self.run_movra("/F", "GOOD.ZIP", cwd=self.repo), 0)
                    bad = self.dos / "packages" / name
                    bad.mkdir(exist_ok=True)
                    (bad / "REMOVE.BAT").write_text("@echo off\r\necho bad\r\n")
                    result = self.run_movra(*mode, "*")
                    self.assertEqual(result.code, 2, result)
                    self.assertIn("No package found: %s\n" % shown, result.out)
                    self.assertNotIn("bad", result.out)
                    self.assertTrue((bad / "REMOVE.BAT").exists())
                    if mode[0] == "/REMOVE":
                        self.assertIsNone(find_nocase(self.dos / "packages", "GOOD"))
                    self.assertNothingOutside()
                    shutil.rmtree(bad)


class LongNameTest(MovraTestCase):

    def test_long_archive_name_fails_alone(self):
        long_name = "A" * 120 + ".ZIP"
        make_zip(self.repo / long_name, package("LONG", files={"BIN/LONG.EXE": "long"}))
        self.add_package("zip", "GOOD", package("GOOD", files={"BIN/GOOD.EXE": "good"}))
        result = self.run_movra("*.ZIP", cwd=self.repo)
        self.assertRun(result, 2, "No package found: %s\n" % long_name + INSTALLED)
        self.assertEqual(sorted(tree(self.dos / "packages")), ["GOOD", "GOOD.lst"])
        self.assertFalse((self.dos / "BIN" / "LONG.EXE").exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)

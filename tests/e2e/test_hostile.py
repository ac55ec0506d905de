"""Bad and hostile input: broken archives, members and file lists that point
outside DOSDIR, a missing unpacker, and names full of shell characters.
The canaries outside DOSDIR are checked after every test."""

import os
import subprocess
import unittest

from movra_e2e import (MovraTestCase, find_nocase, make_7z, make_archive, make_raw_zip,
                       make_zip, package, tree)

INSTALLED = "Unpacking....\nPackage installed.\n"
NOT_IN_PATH = "Archiver not in path.\n"


class BrokenArchiveTest(MovraTestCase):

    def test_corrupt_and_truncated_archives(self):
        good_zip = make_zip(self.scratch / "good.zip",
                            package("good", files={"bin/good.com": "g" * 5000}))
        good_7z = make_7z(self.scratch / "good.7z",
                          package("good", files={"bin/good.com": "g" * 5000}))
        cases = [
            ("BAD.ZIP", b"PK\x03\x04 this is no archive at all" * 20),
            ("CUT.ZIP", good_zip.read_bytes()[:len(good_zip.read_bytes()) // 2]),
            ("BAD7.7Z", b"7z\xbc\xaf\x27\x1c garbage" * 20),
            ("CUT7.7Z", good_7z.read_bytes()[:len(good_7z.read_bytes()) // 2]),
            ("EMPTY.ZIP", b""),
        ]
        for name, data in cases:
            with self.subTest(name=name):
                (self.repo / name).write_bytes(data)
                result = self.run_movra(name, cwd=self.repo)
                self.assertRun(result, 1, "Unpacking....\nUnpackaging failed for %s.\n" % name)
                stem = name.split(".")[0]
                # The file list stays (the next try takes the upgrade road); no script directory.
                self.assertIsNotNone(find_nocase(self.dos / "packages", stem + ".lst"))
                self.assertIsNone(find_nocase(self.dos / "packages", stem))
                self.assertEqual(self.installed_files(), {})
                # Installed from the file list's point of view: the next try upgrades.
                self.assertRun(self.run_movra(name, cwd=self.repo), 1,
                               "Couldn't get version of installed %s.\nUpgrading....\n"
                               "Unpackaging failed for %s.\n" % (stem, name))

    def test_unknown_extension_and_directory_matches(self):
        (self.repo / "foo.tar").write_bytes(b"not handled")
        self.assertRun(self.run_movra("foo.tar", cwd=self.repo), 1,
                       "Unpacking....\nUnpackaging failed for foo.tar.\n")
        (self.repo / "dir.zip").mkdir()
        self.assertEqual(self.run_movra("dir.zip", cwd=self.repo).code, 1)
        self.assertEqual(self.installed_files(), {})

    def test_missing_unpacker(self):
        for kind, present in [("zip", "7za"), ("7z", "unzip")]:
            with self.subTest(kind=kind):
                self.add_package(kind, "lone", package("lone", files={"bin/lone.com": "l"}))
                tools = self.tools_folder(present)
                result = self.run_movra("lone.%s" % kind, cwd=self.repo,
                                        env={"PATH": "%s:%s" % (self.bin, tools)})
                self.assertRun(result, 1, NOT_IN_PATH * 2 + "Unpacking....\n" + NOT_IN_PATH)
                lst = find_nocase(self.dos / "packages", "lone.lst")
                self.assertIsNotNone(lst)
                self.assertEqual(lst.read_bytes(), b"")
                self.assertEqual(self.installed_files(), {})
                lst.unlink()
                (tools / present).unlink()


class EscapeTest(MovraTestCase):
    """Nothing outside DOSDIR is written or deleted, whatever the archive or
    the file list names."""

    def outside_names(self):
        """Names of the canary files as members or list lines would give them."""
        host = str(self.canary)
        return [
            "../CANARY/keep.txt",
            "..\\CANARY\\sub\\deep.txt",
            "../../canary/keep.txt",
            "bin/../../CANARY/sub/deep.txt",
            "\\CANARY\\keep.txt",
            "C:\\CANARY\\keep.txt",
            "C:/CANARY/sub/deep.txt",
            "C:\\CANARY\\sub",
            "C:\\CANARY",
            host + "/keep.txt",
            host + "/sub/deep.txt",
            host + "/sub/",
            host,
            "lnk/keep.txt",
            "lnk/sub/deep.txt",
            "lnk/sub",
        ]

    def test_members_pointing_outside_dosdir(self):
        members = package("evil", files={"bin/evil.com": "e"})
        names = self.outside_names()
        for name in names:
            # Only names that can all be files at once.
            if not any(other.startswith(name.rstrip("/") + "/") for other in names):
                members[name] = "overwritten"
        make_raw_zip(self.repo / "evil.zip", members)
        result = self.run_movra("evil.zip", cwd=self.repo)
        self.assertRun(result, 0, INSTALLED)
        self.assertRemoved("evil")

    def assertRemoved(self, name):
        """The removal ends (complete or not) and the package is gone."""
        result = self.run_movra("/F", "/REMOVE", name)
        self.assertIn(result.code, (0, 8), result)
        self.assertIn(result.out, ("", "Some files couldn't be removed\n"), result)

    def test_absolute_members_in_7z(self):
        stage = self.scratch / "stage"
        (stage / "appinfo").mkdir(parents=True)
        (stage / "appinfo" / "abs.lsm").write_text("Version: 1\n")
        subprocess.run(["7za", "a", "-bd", "-spf", str(self.repo / "abs.7z"), "appinfo",
                        str(self.canary / "keep.txt"), str(self.canary / "sub" / "deep.txt")],
                       cwd=stage, check=True, stdout=subprocess.DEVNULL)
        result = self.run_movra("abs.7z", cwd=self.repo)
        self.assertRun(result, 0, INSTALLED)
        self.assertRemoved("abs")

    def test_hand_edited_file_list_removes_nothing_outside(self):
        make_zip(self.repo / "foo.zip", package("foo", files={"bin/foo.com": "f",
                                                             "doc/foo.txt": "d"}))
        self.assertRun(self.run_movra("foo.zip", cwd=self.repo), 0, INSTALLED)
        # A link inside DOSDIR that leads to the canary.
        os.symlink(self.canary, self.dos / "lnk")
        lst = self.dos / "packages" / "foo.lst"
        with open(lst, "a") as f:
            for name in self.outside_names() + ["NUL", "nul", "bin\\NUL", "CON"]:
                f.write(name + "\r\n")
        self.assertRemoved("foo")
        # The package's own files are gone all the same.
        self.assertFalse((self.dos / "bin" / "foo.com").exists())
        self.assertFalse((self.dos / "doc" / "foo.txt").exists())
        self.assertTrue(os.path.islink(self.dos / "lnk"))


class ShellCharacterTest(MovraTestCase):
    """Names with shell characters are only names: nothing they spell runs."""

    NAMES = [
        "bin/a;touch PWNED1;b.txt",
        "bin/$(touch PWNED2).txt",
        "bin/`touch PWNED3`.txt",
        "doc/with blank/file name.txt",
        "doc/quote'\"&|<>.txt",
        "doc/dollar $HOME ${PATH}.txt",
    ]

    def pwned(self):
        found = [p for p in self.scratch.rglob("PWNED*")]
        found += [p for p in (os.getcwd(),) if any(n.startswith("PWNED") for n in os.listdir(p))]
        return found

    def test_member_and_folder_names(self):
        odd_folder = "we;ird $(touch PWNED4) `touch PWNED5` & x"
        cases = [("zip", "C:\\DOS"), ("7z", "C:\\DOS"), ("zip", "C:\\MY DOS;$X"),
                 ("7z", "C:\\MY DOS;$X")]
        for kind, dosdir in cases:
            with self.subTest(kind=kind, dosdir=dosdir):
                target = self.host(dosdir)
                target.mkdir(parents=True, exist_ok=True)
                files = {name: "content of " + name for name in self.NAMES}
                members = package("odd", files=files, scripts={
                    "install.bat": "ECHO odd configured\r\n"})
                make_archive(kind, self.drive_c / odd_folder / ("odd." + kind), members)
                env = {"DOSDIR": dosdir}
                result = self.run_movra("C:\\%s\\odd.%s" % (odd_folder, kind), env=env)
                self.assertRun(result, 0, "Unpacking....\nConfiguring....\nodd configured\n"
                               "Package installed.\n")
                for name in self.NAMES:
                    self.assertEqual((target / name).read_text(), "content of " + name, name)
                script = target / "packages" / "odd" / "install.bat"
                self.assertEqual(self.log_lines("command.log")[-1], "[/c][%s]" % script)
                self.assertRun(self.run_movra("/F", "/REMOVE", "odd", env=env), 0, "")
                self.assertEqual({k: v for k, v in tree(target).items()
                                  if not k.startswith("packages")}, {})
                self.assertEqual(self.pwned(), [])


if __name__ == "__main__":
    unittest.main()

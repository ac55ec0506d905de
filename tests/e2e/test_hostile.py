"""Bad and hostile input: broken archives, members and file lists that point
outside DOSDIR, a missing unpacker, and names full of shell characters.
The canaries outside DOSDIR are checked after every test."""

import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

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
                # The file list stays, marked unfinished, with the script
                # directory that the listing and the removal find.
                store = self.dos / "packages"
                self.assertIsNotNone(find_nocase(store, stem + ".lst"))
                self.assertIsNotNone(find_nocase(store, stem + ".unf"))
                self.assertTrue(find_nocase(store, stem).is_dir())
                self.assertEqual(self.installed_files(), {})
                # Not installed: the next try installs afresh, and fails alike.
                self.assertRun(self.run_movra(name, cwd=self.repo), 1,
                               "Unpacking....\nUnpackaging failed for %s.\n" % name)
                self.assertRun(self.run_movra("/F", "/REMOVE", stem), 0, "")
                self.assertEqual(tree(store), {})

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
        # Names that unzip would write elsewhere than listed: nothing is
        # unpacked.
        result = self.run_movra("evil.zip", cwd=self.repo)
        self.assertRun(result, 1, "Unsafe file names in evil.zip.\n")
        self.assertEqual(self.installed_files(), {})
        self.assertIsNone(find_nocase(self.dos / "packages", "evil.lst"))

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
        self.assertRun(result, 1, "Unsafe file names in abs.7z.\n")
        self.assertEqual(self.installed_files(), {})
        self.assertIsNone(find_nocase(self.dos / "packages", "abs.lst"))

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


def zip_with_links(archive, members, links):
    """A ZIP archive (made by zip -y, as a package builder keeps links)
    holding the members and the symbolic links name -> target."""
    archive = Path(archive)
    archive.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="movra-stage-") as stage:
        stage = Path(stage)
        for path, content in members.items():
            (stage / path).parent.mkdir(parents=True, exist_ok=True)
            (stage / path).write_text(content)
        for name, target in links.items():
            (stage / name).parent.mkdir(parents=True, exist_ok=True)
            os.symlink(target, stage / name)
        tops = sorted({p.split("/")[0] for p in list(members) + list(links)})
        subprocess.run(["zip", "-q", "-r", "-y", "-X", str(stage / "out.zip"), "--"] + tops,
                       cwd=stage, check=True)
        shutil.copyfile(stage / "out.zip", archive)
    return archive


def sevenzip_with_links(archive, members, links):
    """The same as a 7z archive (7za -snl stores links as links)."""
    archive = Path(archive)
    archive.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="movra-stage-") as stage:
        stage = Path(stage)
        for path, content in members.items():
            (stage / path).parent.mkdir(parents=True, exist_ok=True)
            (stage / path).write_text(content)
        for name, target in links.items():
            (stage / name).parent.mkdir(parents=True, exist_ok=True)
            os.symlink(target, stage / name)
        tops = sorted({p.split("/")[0] for p in list(members) + list(links)})
        subprocess.run(["7za", "a", "-bd", "-snl", str(stage / "out.7z"), "--"] + tops,
                       cwd=stage, check=True, stdout=subprocess.DEVNULL)
        shutil.copyfile(stage / "out.7z", archive)
    return archive


class LinkTest(MovraTestCase):
    """Symbolic links in packages that lead out of DOSDIR: unzip restores
    them, and a later extraction (of the same package's next step, or of
    another package) would write through them. Every listed link that leads
    out is taken away after each extraction step; links that stay inside
    DOSDIR are kept."""

    def outward_links(self):
        """Links that lead out of DOSDIR to the canaries, in every form."""
        return {
            "lnk": str(self.canary),                      # absolute host path
            "rel": "../CANARY",                           # relative, to C:\CANARY
            "deep": "../../../../../../../../../../" + str(self.canary).lstrip("/"),
            "doc/up": "../../CANARY/sub",                 # from a subfolder
            "chain": "inside",                            # through a link inside
            "inside": "lnk",
            "packages/evil/remove.bat": str(self.canary / "keep.txt"),
            "bin/keep.txt": str(self.canary / "keep.txt"),
        }

    def through(self):
        """A second package whose members lie where the links were."""
        return package("thru", files={
            "lnk/keep.txt": "through lnk", "rel/keep.txt": "through rel",
            "deep/keep.txt": "through deep", "doc/up/deep.txt": "through up",
            "chain/keep.txt": "through chain", "bin/keep.txt": "through bin"})

    def check_links_gone(self):
        for name in self.outward_links():
            path = self.dos / name
            if path.is_symlink():
                self.assertTrue(os.path.realpath(path).startswith(str(self.dos) + "/"),
                                "%s still leads out of DOSDIR" % name)

    def test_zip_links_out_of_dosdir(self):
        members = package("evil", files={"bin/evil.com": "e", "docs/readme.txt": "r"},
                          scripts={"depends.txt": "&BAR\r\n"})
        links = dict(self.outward_links())
        links["good"] = "bin"                               # stays inside: kept
        zip_with_links(self.repo / "evil.zip", members, links)
        make_zip(self.repo / "thru.zip", self.through())
        for road in ((), ("/E",)):
            with self.subTest(road=road):
                result = self.run_movra(*road, "evil.zip", cwd=self.repo)
                self.assertIn(result.code, (0, 1), result)
                self.check_links_gone()
                if result.code == 0 and not road:
                    self.assertTrue((self.dos / "good").is_symlink(), "the inside link went")
                # The second package lands inside DOSDIR, not in the canaries.
                self.assertEqual(self.run_movra(*road, "thru.zip", cwd=self.repo).code, 0)
                self.assertEqual((self.dos / "lnk" / "keep.txt").read_text(), "through lnk")
                self.assertEqual((self.dos / "rel" / "keep.txt").read_text(), "through rel")
                for name in ("evil", "thru"):
                    self.assertIn(self.run_movra("/F", "/REMOVE", name).code, (0, 8))

    def test_7z_links_out_of_dosdir(self):
        members = package("evil", files={"bin/evil.com": "e"})
        sevenzip_with_links(self.repo / "evil.7z", members, self.outward_links())
        make_7z(self.repo / "thru.7z", self.through())
        result = self.run_movra("evil.7z", cwd=self.repo)
        self.assertIn(result.code, (0, 1), result)
        self.check_links_gone()
        # 7za itself keeps links inside the output folder (as dangling links
        # or empty files), where the second package then cannot make its
        # folders: it may fail, but nothing lands outside.
        result = self.run_movra("thru.7z", cwd=self.repo)
        self.assertIn(result.code, (0, 1), result)
        for name in ("evil", "thru"):
            self.assertIn(self.run_movra("/F", "/REMOVE", name).code, (0, 2, 8))

    def test_link_and_file_in_one_archive(self):
        # The link comes first, a file through it after it, in one archive.
        stage = {"appinfo/one.lsm": "Version: 1\n", "bin/one.com": "1"}
        archive = self.repo / "one.zip"
        with zipfile.ZipFile(archive, "w") as z:
            for path, content in stage.items():
                z.writestr(path, content)
            link = zipfile.ZipInfo("out")
            link.external_attr = (0o120777 << 16)
            link.create_system = 3
            z.writestr(link, str(self.canary))
            z.writestr("out/keep.txt", "written through the link")
            z.writestr("out/new.txt", "written through the link")
        result = self.run_movra("one.zip", cwd=self.repo)
        self.assertIn(result.code, (0, 1), result)
        self.assertFalse((self.dos / "out").is_symlink())
        self.assertIn(self.run_movra("/F", "/REMOVE", "one").code, (0, 8))

    def test_links_wherever_the_list_puts_them(self):
        # Folders that differ from another only in case, folders that only
        # deeper members name, and a link beside a file of its name in
        # another case: every link leading out is found. (A name with a "."
        # part is refused before anything is unpacked.)
        links = {
            "doc/up": str(self.canary),               # beside DOC, listed first
            "a/b/c/out": str(self.canary),            # no member names a, b or c
            "bin/KEEP.TXT": str(self.canary / "keep.txt"),
            "Top": str(self.canary),                  # at the top of DOSDIR
        }
        archive = self.repo / "odd.zip"
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("appinfo/odd.lsm", "Version: 1\n")
            z.writestr("DOC/readme.txt", "r")
            z.writestr("bin/keep.txt", "k")
            for name, target in links.items():
                link = zipfile.ZipInfo(name)
                link.external_attr = (0o120777 << 16)
                link.create_system = 3
                z.writestr(link, target)
        make_zip(self.repo / "thru.zip", package("thru", files={
            "doc/up/keep.txt": "through up", "a/b/c/out/keep.txt": "through out",
            "Top/keep.txt": "through top"}))
        for road in ((), ("/E",)):
            with self.subTest(road=road):
                result = self.run_movra(*road, "odd.zip", cwd=self.repo)
                self.assertIn(result.code, (0, 1), result)
                for name in ("doc/up", "a/b/c/out", "bin/KEEP.TXT", "Top"):
                    path = self.dos / name
                    self.assertFalse(path.is_symlink() and not os.path.realpath(path).startswith(
                        str(self.dos) + "/"), "%s still leads out of DOSDIR" % name)
                self.assertEqual((self.dos / "bin" / "keep.txt").read_text(), "k")
                self.assertEqual(self.run_movra(*road, "thru.zip", cwd=self.repo).code, 0)
                self.assertEqual((self.dos / "a" / "b" / "c" / "out" / "keep.txt").read_text(),
                                 "through out")
                for name in ("odd", "thru"):
                    self.assertIn(self.run_movra("/F", "/REMOVE", name).code, (0, 8))

    def test_script_folder_as_a_link(self):
        # The package's own script folder is a link to a folder outside
        # that holds files of the script names: neither the dependency
        # check nor the removal may read or delete there.
        outside = self.scratch / "scripts-canary"
        outside.mkdir()
        for name in ("REMOVE.BAT", "DEPENDS.TXT", "NEEDS.TXT", "INSTALL.BAT", "UPGRADE.BAT"):
            (outside / name).write_text("ECHO outside\r\n")
        (outside / "DEPENDS.BAT").write_text("ECHO outside\r\n")
        before = tree(outside)
        zip_with_links(self.repo / "evil.zip", {"appinfo/evil.lsm": "Version: 1\n",
                                                "bin/evil.com": "e"},
                       {"packages/evil": str(outside)})
        result = self.run_movra("evil.zip", cwd=self.repo)
        self.assertIn(result.code, (0, 1), result)
        self.assertNotIn("outside", result.out)
        self.assertFalse((self.dos / "packages" / "evil").is_symlink())
        self.assertIn(self.run_movra("/F", "/REMOVE", "evil").code, (0, 2, 8))
        self.assertEqual(tree(outside), before)


class CatalogConversionTest(MovraTestCase):
    """A catalog whose texts read other arguments than the defaults: the
    default is printed instead, texts that agree are used, nothing
    crashes."""

    def test_catalog_with_wrong_conversions(self):
        nls = self.drive_c / "NLS"
        nls.mkdir()
        (nls / "MOVRA.en").write_bytes(
            b"3.4:%s %s %s\n"                 # more than the default gives
            b"3.9:%n\n"                       # writes through an argument
            b"3.8:%d pieces\n"                # another kind of argument
            b"2.7:%s%s%s%s%s%s%s%s%s%s\n"
            b"3.10:%2$s %1$s\n"               # positional
            b"1.1:%*s\n"                      # a width taken from the arguments
            b"3.12:%\n"                       # a lone percent sign
            b"3.17:Empfohlen: \"%s\"\\n\n"       # agrees: used
            b"3.5:Falsches %%DOSDIR%%.\\n\n"     # agrees: used
            b"9.9:%s%s%s\n")                  # no such message
        env = {"LANG": "en", "NLSPATH": "C:\\NLS"}
        self.assertRun(self.run_movra("nosuch.zip", env=env), 2, "No package found: nosuch.zip\n")
        self.assertRun(self.run_movra(env=env), 4, "Insufficient arguments.\n")
        self.add_package("zip", "foo", package("foo", files={"bin/foo.com": "f"},
                                               scripts={"depends.txt": "&BAR\r\n"}))
        self.assertRun(self.run_movra("foo.zip", cwd=self.repo, env=env), 0,
                       "Empfohlen: \"BAR\"\n" + INSTALLED)
        self.assertRun(self.run_movra("/DESC:Nosuch", "foo", env=env), 0,
                       "Couldn't get \"Nosuch\" field for: foo\n")
        self.assertRun(self.run_movra("foo.zip", cwd=self.repo, env={**env, "DOSDIR": "C:\\NOSUCH\\X"}),
                       3, "Falsches %DOSDIR%.\n")


if __name__ == "__main__":
    unittest.main()

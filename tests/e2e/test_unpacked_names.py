"""What the unpackers write is what MOVRA checks and records: member names
that unzip or 7za would write otherwise than their listings spell them, or
into another package's records, are refused before anything is unpacked;
links that would lead a later member out of DOSDIR or into the store do not
stay; an archive replaced during an install unpacks nothing more; names that
differ only in case end up as one, as on a DOS drive. The canaries outside
DOSDIR are checked after every test."""

import os
import select
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

from movra_e2e import (MOVRA_BIN, MovraTestCase, ask_needs, find_nocase, lsm, make_7z, make_zip,
                       package, tree)

INSTALLED = "Unpacking....\nPackage installed.\n"


def unsafe(archive):
    return "Unsafe file names in %s.\n" % archive


def raw_zip(archive, members):
    """A ZIP archive of exactly these members, made on Unix: a text is a
    file, ("link", target) a symbolic link, None a folder."""
    archive = Path(archive)
    archive.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(archive, "w") as z:
        for name, content in members.items():
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
            info.create_system = 3
            if isinstance(content, tuple):
                info.external_attr = 0o120777 << 16
                content = content[1]
            elif content is None:
                info.external_attr = (0o40755 << 16) | 0x10
                content = ""
            else:
                info.external_attr = 0o100644 << 16
            z.writestr(info, content)
    return archive


def staged_7z(archive, members):
    """A 7z archive made by 7za from a folder holding these members (host
    names, control characters and all); ("link", target) stays a link."""
    archive = Path(archive)
    archive.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="movra-stage-") as stage:
        stage = Path(stage)
        for name, content in members.items():
            path = stage / name
            path.parent.mkdir(parents=True, exist_ok=True)
            if isinstance(content, tuple):
                os.symlink(content[1], path)
            else:
                path.write_text(content)
        tops = sorted({name.split("/")[0] for name in members})
        out = stage / "out.7z"
        subprocess.run(["7za", "a", "-bd", "-snl", str(out), "--"] + tops, cwd=stage, check=True,
                       stdout=subprocess.DEVNULL)
        shutil.copyfile(out, archive)
    return archive


class UnpackedNamesCase(MovraTestCase):

    def fresh_dosdir(self):
        shutil.rmtree(self.dos)
        self.dos.mkdir()

    def dos_names(self):
        """Every name under DOSDIR, as the host holds it."""
        return set(tree(self.dos))

    def assertRefused(self, result, archive, name):
        """Refused before anything was unpacked: no list, no records."""
        self.assertRun(result, 1, unsafe(archive))
        self.assertIsNone(find_nocase(self.dos / "packages", name + ".lst"))
        self.assertIsNone(find_nocase(self.dos / "packages", name))
        self.assertEqual(self.installed_files(), {})

    def installed_entries(self):
        """DOSDIR's files and links without the store (folders that no
        list names stay)."""
        return {k: v for k, v in self.installed_files().items() if v != "dir"}

    def links(self):
        return sorted(k for k, v in tree(self.dos).items() if v[0] == "link")

    def scripts_canary(self, *names):
        """A folder outside DOSDIR holding scripts that say "outside ran"
        (and a needs.txt); the folder and its tree."""
        outside = self.scratch / "scripts-canary"
        outside.mkdir(exist_ok=True)
        for name in names:
            (outside / name).write_text("@ECHO OFF\r\nECHO outside ran\r\n")
        (outside / "needs.txt").write_text("nothing\r\n")
        return outside, tree(outside)

    def assertCanaryWhole(self):
        for folder, before in self._canaries.items():
            self.assertEqual(tree(folder), before, "canary %s changed" % folder)

    def through(self, names):
        """A package whose members lie below each of these names."""
        return package("thru", files={name + "/keep.txt": "through " + name for name in names})


class ListedNameTest(UnpackedNamesCase):
    """Links and records under names the listing spells otherwise than the
    unpacker writes them."""

    def test_links_under_names_the_unpacker_changes(self):
        # Each link leads to the canary; the name it is written under is the
        # one the next package writes below.
        cases = [
            ("../up", "up"),
            ("/up", "up"),
            ("BIN/../up", "BIN/up"),
            ("bin\\lnk", "bin\\lnk"),
            ("C:up", "C:up"),
            ("up\x01", "up"),
            ("./up", "up"),
        ]
        for listed, written in cases:
            with self.subTest(member=listed):
                self.fresh_dosdir()
                raw_zip(self.repo / "evil.zip", {"appinfo/evil.lsm": lsm("evil", "1.0"),
                                                 "bin/evil.com": "e",
                                                 listed: ("link", str(self.canary))})
                evil = self.run_movra("evil.zip", cwd=self.repo)
                left = self.installed_entries()
                # The next package writes below the name the link had; with
                # a name of those that can no longer be installed, it is
                # refused itself.
                raw_zip(self.repo / "thru.zip", {"appinfo/thru.lsm": lsm("thru", "1.0"),
                                                 written + "/keep.txt": "through the link"})
                self.assertIn(self.run_movra("thru.zip", cwd=self.repo).code, (0, 1))
                self.assertCanaryWhole()
                self.assertIn(self.run_movra("/F", "/REMOVE", "evil").code, (0, 2))
                self.assertEqual(self.links(), [])
                self.assertRun(evil, 1, unsafe("evil.zip"))
                self.assertEqual(left, {})
                self.assertIn(self.run_movra("/F", "/REMOVE", "thru").code, (0, 2))
                self.assertEqual(self.installed_entries(), {})

    def test_members_that_reach_the_store_by_another_name(self):
        # The records step writes packages/../up as packages/up, the
        # content step's ./packages/up/keep.txt escapes "packages/*"; and
        # packages/../EVIL makes the script folder a link to the outside,
        # whose depends.bat would run and whose needs.txt would go.
        outside, before = self.scripts_canary("depends.bat")
        cases = {
            "one archive": {"packages/../up": ("link", str(self.canary)),
                            "./packages/up/keep.txt": "through the link"},
            "script folder": {"packages/../EVIL": ("link", str(outside))},
        }
        for label, members in cases.items():
            with self.subTest(label):
                self.fresh_dosdir()
                raw_zip(self.repo / "evil.zip", {"appinfo/evil.lsm": lsm("evil", "1.0"),
                                                 "bin/evil.com": "e", **members})
                result = self.run_movra("evil.zip", cwd=self.repo)
                self.assertNotIn("outside ran", result.out)
                self.assertEqual(tree(outside), before)
                self.assertCanaryWhole()
                self.assertRefused(result, "evil.zip", "evil")

    def test_a_link_of_the_old_version_on_the_upgrade_road(self):
        # Version 1's link, under a name its list does not spell,
        # would survive the removal of version 1; version 2 writes through it.
        for listed in ("../up", "up"):
            with self.subTest(member=listed):
                self.fresh_dosdir()
                raw_zip(self.repo / "foo.zip", {"appinfo/foo.lsm": lsm("foo", "1.0"),
                                                "bin/foo.com": "1", listed: ("link", str(self.canary))})
                first = self.run_movra("foo.zip", cwd=self.repo)
                self.assertFalse(os.path.islink(self.dos / "up"), first)
                raw_zip(self.repo / "foo.zip", {"appinfo/foo.lsm": lsm("foo", "2.0"),
                                                "bin/foo.com": "2", "up/keep.txt": "version 2"})
                second = self.run_movra("/F", "foo.zip", cwd=self.repo)
                self.assertEqual(second.code, 0, second)
                self.assertEqual((self.dos / "up" / "keep.txt").read_text(), "version 2")
                self.assertCanaryWhole()
                self.assertRun(self.run_movra("/F", "/REMOVE", "foo"), 0, "")
                self.assertEqual(self.installed_entries(), {})

    def test_a_script_folder_an_older_store_left_as_a_link(self):
        # An older MOVRA let an archive make the script folder a link to a
        # folder outside: neither road runs, reads or unpacks anything there.
        outside, before = self.scripts_canary("depends.bat", "upgrade.bat")
        make_zip(self.repo / "foo.zip", package("foo", "2.0", files={"bin/foo.com": "2"},
                                                scripts={"remove.bat": "@ECHO OFF\r\n"}))
        for road, listed, out in (("upgrade", True, "Upgrading....\nPackage extracted\n"),
                                  ("fresh", False, INSTALLED)):
            with self.subTest(road):
                self.fresh_dosdir()
                (self.dos / "packages").mkdir()
                if listed:
                    (self.dos / "packages" / "foo.lst").write_text("bin/foo.com\n")
                os.symlink(outside, self.dos / "packages" / "foo")
                result = self.run_movra("/F", "foo.zip", cwd=self.repo)
                self.assertNotIn("outside ran", result.out)
                self.assertEqual(tree(outside), before)
                self.assertRun(result, 0, out)
                self.assertFalse((self.dos / "packages" / "foo").is_symlink())
                self.assertTrue((self.dos / "packages" / "foo" / "remove.bat").is_file())

    def test_removing_a_package_whose_script_folder_an_older_store_left_as_a_link(self):
        # The link is the package's record in the place of its folder: it
        # goes, and nothing is run or deleted through it.
        outside, before = self.scripts_canary("remove.bat", "install.bat")
        (self.dos / "packages").mkdir()
        (self.dos / "bin").mkdir()
        (self.dos / "bin" / "foo.com").write_text("foo")
        (self.dos / "packages" / "foo.lst").write_text("bin/\nbin/foo.com\npackages/foo/remove.bat\n")
        os.symlink(outside, self.dos / "packages" / "foo")
        result = self.run_movra("/F", "/REMOVE", "foo")
        self.assertRun(result, 0, "")
        self.assertEqual(tree(outside), before)
        self.assertEqual(sorted(p.name for p in (self.dos / "packages").iterdir()), [])
        self.assertFalse((self.dos / "bin").exists())

    def test_an_unsafe_upgrade_keeps_the_installed_version(self):
        make_zip(self.repo / "foo.zip", package("foo", "1.0", files={"bin/foo.com": "1"},
                                                scripts={"remove.bat": "@ECHO OFF\r\nECHO removing\r\n"}))
        self.assertRun(self.run_movra("foo.zip", cwd=self.repo), 0, INSTALLED)
        before = tree(self.dos)
        raw_zip(self.repo / "foo.zip", {"appinfo/foo.lsm": lsm("foo", "2.0"), "bin/foo.com": "2",
                                        "../up": ("link", str(self.canary))})
        self.assertRun(self.run_movra("/F", "foo.zip", cwd=self.repo), 1, "Upgrading....\n" + unsafe("foo.zip"))
        self.assertEqual(tree(self.dos), before)


class ReplacedArchiveTest(UnpackedNamesCase):
    """The archive is replaced in its folder while a dependency question
    waits."""

    def test_an_archive_replaced_while_a_question_waits(self):
        self.env["PKGDIRS"] = "C:\\REPO"
        make_zip(self.repo / "bar.zip", package("bar", files={"bin/bar.com": "bar"}))
        make_zip(self.repo / "foo.zip", package("foo", files={"bin/foo.com": "foo"},
                                                scripts={"depends.txt": "bar\r\n"}))
        replacement = raw_zip(self.scratch / "new.zip", {
            "appinfo/foo.lsm": lsm("foo", "1.0"), "bin/foo.com": "new",
            "up": ("link", str(self.canary))})
        proc = subprocess.Popen([str(MOVRA_BIN), "foo.zip"], cwd=str(self.repo), env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        question = ask_needs("bar", "y").rsplit("y", 1)[0].encode()
        out = b""
        while not out.endswith(question):
            ready, _, _ = select.select([proc.stdout], [], [], 60)
            self.assertTrue(ready, "no question: %r" % out)
            chunk = os.read(proc.stdout.fileno(), 4096)
            self.assertTrue(chunk, "ended before the question: %r" % out)
            out += chunk
        os.replace(replacement, self.repo / "foo.zip")
        rest, err = proc.communicate(b"y", timeout=120)
        out = (out + rest).decode("latin-1")
        self.assertFalse(os.path.lexists(self.dos / "up"))
        self.assertFalse((self.dos / "bin" / "foo.com").exists())
        self.assertEqual(proc.returncode, 1, out + err.decode("latin-1"))
        self.assertTrue(out.endswith(INSTALLED + "Unpacking....\nfoo.zip changed during the installation.\n"), out)
        # What stays of foo is recorded, and goes with it.
        self.assertRun(self.run_movra("/F", "/REMOVE", "foo"), 0, "")
        make_zip(self.repo / "thru.zip", self.through(["up"]))
        self.assertRun(self.run_movra("thru.zip", cwd=self.repo), 0, INSTALLED)
        self.assertCanaryWhole()


class StoreTest(UnpackedNamesCase):
    """Members that write the store's own records."""

    def test_members_that_would_write_a_list(self):
        make_zip(self.repo / "vic.zip", package("vic", files={"BIN/VIC.EXE": "victim"}))
        self.assertRun(self.run_movra("vic.zip", cwd=self.repo), 0, INSTALLED)
        vic_list = (self.dos / "packages" / "vic.lst").read_bytes()
        evil = {"appinfo/evil.lsm": lsm("evil", "1.0"), "BIN/EVIL.EXE": "evil"}
        cases = [
            ("zip", "packages/evil.lst", {"packages/evil.lst": "BIN\\VIC.EXE\r\n"}),
            ("zip", "./packages/evil.lst", {"./packages/evil.lst": "BIN\\VIC.EXE\r\n"}),
            ("7z", "packages/evil.lst", {"packages/evil.lst": "BIN\\VIC.EXE\r\n"}),
            ("zip", "a link to another list", {"packages/evil.lst": ("link", "vic.lst")}),
            ("zip", "packages/vic.lst", {"packages/vic.lst": "BIN\\EVIL.EXE\r\n"}),
            ("zip", "another's script folder", {"packages/vic/remove.bat": "@ECHO OFF\r\n"}),
        ]
        for kind, label, members in cases:
            with self.subTest(kind=kind, member=label):
                archive = "evil." + kind
                if kind == "zip":
                    raw_zip(self.repo / archive, {**evil, **members})
                else:
                    staged_7z(self.repo / archive, {**evil, **members})
                result = self.run_movra(archive, cwd=self.repo)
                self.assertEqual((self.dos / "packages" / "vic.lst").read_bytes(), vic_list)
                self.assertFalse((self.dos / "packages" / "vic" / "remove.bat").exists())
                removal = self.run_movra("/F", "/REMOVE", "evil")
                self.assertEqual((self.dos / "BIN" / "VIC.EXE").read_text(), "victim")
                self.assertFalse((self.dos / "BIN" / "EVIL.EXE").exists())
                self.assertRun(result, 1, unsafe(archive))
                self.assertRun(removal, 2, "No package found: evil\n")


class ControlCharacterTest(UnpackedNamesCase):
    """Names with control characters, which the listings spell otherwise
    than the unpackers write them."""

    def test_a_line_feed_that_7za_lists_as_an_underscore(self):
        # 7za lists BIN/B<LF>Z.EXE as BIN/B_Z.EXE and writes it as it is;
        # a carriage return at a name's end goes with the listing's line end.
        cases = [("line feed", "BIN/B\nZ.EXE", "BIN/B_Z.EXE"),
                 ("carriage return", "BIN/B_Z.EXE\r", "BIN/B_Z.EXE"),
                 ("folder", "B\nIN/VIC.EXE", "B_IN/VIC.EXE")]
        for label, written, victim in cases:
            with self.subTest(label):
                self.fresh_dosdir()
                make_zip(self.repo / "vic.zip", package("vic", files={victim: "victim"}))
                self.assertRun(self.run_movra("vic.zip", cwd=self.repo), 0, INSTALLED)
                staged_7z(self.repo / "evil.7z", {"appinfo/evil.lsm": lsm("evil", "1.0"),
                                                  "packages/evil/remove.bat": "@ECHO OFF\r\n",
                                                  "BIN/EVIL.EXE": "evil", written: "evil's"})
                result = self.run_movra("evil.7z", cwd=self.repo)
                names = self.dos_names()
                removal = self.run_movra("/F", "/REMOVE", "evil")
                self.assertEqual((self.dos / victim).read_text(), "victim")
                self.assertFalse((self.dos / "BIN" / "EVIL.EXE").exists())
                self.assertFalse(any("\n" in n or "\r" in n for n in names), sorted(names))
                self.assertRun(result, 1, "Unpacking....\n" + unsafe("evil.7z"))
                self.assertRun(removal, 0, "")

    def test_a_control_character_that_unzip_drops(self):
        # unzip lists A<0x01>B.EXE as A^AB.EXE and writes AB.EXE.
        raw_zip(self.repo / "evil.zip", {"appinfo/evil.lsm": lsm("evil", "1.0"),
                                         "BIN/A\x01B.EXE": "evil"})
        result = self.run_movra("evil.zip", cwd=self.repo)
        self.assertFalse((self.dos / "BIN" / "AB.EXE").exists())
        self.assertRefused(result, "evil.zip", "evil")


def dos_made(name):
    """A package as a DOS zip tool stores it: every name in upper case."""
    return {"APPINFO/%s.LSM" % name: lsm(name, "1.0"),
            "PACKAGES/%s/INSTALL.BAT" % name: "@ECHO OFF\r\nECHO configured\r\n",
            "BIN/%s.EXE" % name: name,
            "BIN/SHARED.TXT": "from " + name}


def folded_twins(root):
    """Names in one folder under root that differ only in case."""
    twins = []
    for dirpath, dirnames, filenames in os.walk(root):
        seen = {}
        for name in dirnames + filenames:
            if name.lower() in seen:
                twins.append(os.path.join(dirpath, seen[name.lower()]) + " | " + name)
            seen[name.lower()] = name
    return twins


class CaseTest(UnpackedNamesCase):
    """A DOS-made archive beside the lower-case folders that other packages
    made; a DOS drive holds one name per folder."""

    def test_upper_case_members_land_in_the_folders_there(self):
        for kind in ("zip", "7z"):
            with self.subTest(kind=kind):
                self.fresh_dosdir()
                make_zip(self.repo / "low.zip", package("low", files={"bin/low.com": "low",
                                                                     "bin/shared.txt": "from low"}))
                self.assertRun(self.run_movra("low.zip", cwd=self.repo), 0, INSTALLED)
                archive = "UPPER." + kind.upper()
                (make_zip if kind == "zip" else make_7z)(self.repo / archive, dos_made("UPPER"))
                self.assertRun(self.run_movra(archive, cwd=self.repo), 0,
                               "Unpacking....\nConfiguring....\nconfigured\nPackage installed.\n")
                self.assertEqual(folded_twins(self.dos), [])
                self.assertEqual(sorted(os.listdir(self.dos)), ["appinfo", "bin", "packages"])
                self.assertEqual((self.dos / "bin" / "shared.txt").read_text(), "from UPPER")
                self.assertTrue((self.dos / "appinfo" / "UPPER.LSM").is_file())
                self.assertTrue((self.dos / "packages" / "UPPER" / "INSTALL.BAT").is_file())
                self.assertRun(self.run_movra("/DISPLAY", "*"), 0, "low\nUPPER\n")
                self.assertRun(self.run_movra("/F", "/REMOVE", "UPPER"), 0, "")
                self.assertEqual(sorted(os.listdir(self.dos)), ["appinfo", "bin", "packages"])
                self.assertEqual(sorted(os.listdir(self.dos / "packages")), ["low", "low.lst"])
                self.assertRun(self.run_movra("/F", "/REMOVE", "low"), 0, "")

    def test_members_of_one_archive_in_two_cases(self):
        # The folder spelled first in the listing wins, and two files of one
        # name become one.
        raw_zip(self.repo / "two.zip", {"appinfo/two.lsm": lsm("two", "1.0"),
                                        "Doc/a.txt": "a", "DOC/b.txt": "b",
                                        "doc/README": "first", "Doc/readme": "second"})
        self.assertRun(self.run_movra("two.zip", cwd=self.repo), 0, INSTALLED)
        self.assertEqual(folded_twins(self.dos), [])
        self.assertEqual(sorted(n.lower() for n in os.listdir(self.dos / "Doc")), ["a.txt", "b.txt", "readme"])
        self.assertIn(find_nocase(self.dos / "Doc", "readme").read_text(), ("first", "second"))
        self.assertRun(self.run_movra("/F", "/REMOVE", "two"), 0, "")
        self.assertEqual(self.installed_entries(), {})


if __name__ == "__main__":
    unittest.main(verbosity=2)

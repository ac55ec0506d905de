"""Packages through their life with the real unpackers: install, upgrade,
remove, listing and descriptions, for ZIP and 7z archives alike."""

import os
import shlex
import shutil
import unittest
import zipfile

from movra_e2e import (SYSTEM_PATH, MovraTestCase, ask_needs, ask_remove, ask_version, dos_attributes,
                       find_nocase, foo_v1, foo_v2, lsm, make_archive, make_zip, package, tree)

INSTALLED = "Unpacking....\nPackage installed.\n"


def member_names(members):
    """Every member path with its parent directories, as a package builder
    stores them."""
    names = set()
    for path in members:
        parts = path.split("/")
        for i in range(1, len(parts) + 1):
            names.add("/".join(parts[:i]))
    return names


class Lifecycle:
    """Install, upgrade and remove one package; the kind is set by the
    subclasses."""
    kind = None

    def test_install_upgrade_remove(self):
        kind = self.kind
        v1, v2 = foo_v1(), foo_v2()
        self.add_package(kind, "foo", v1)
        self.add_package(kind, "foo", v2, folder=self.drive_c / "NEW")
        pristine = tree(self.dos)

        # Fresh install.
        self.assertRun(self.run_movra("foo.%s" % kind, cwd=self.repo), 0, INSTALLED)
        for path, content in v1.items():
            self.assertEqual((self.dos / path).read_bytes(), content.encode(), path)
        store = self.dos / "packages"
        listed = (store / "foo.lst").read_text().splitlines()
        self.assertEqual({line.replace("\\", "/").rstrip("/") for line in listed if line},
                         member_names(v1), "file list of foo")
        attributes = dos_attributes(store)
        if attributes is not None:
            self.assertTrue(attributes & 0x02, "package store not hidden: %#x" % attributes)
        self.assertRun(self.run_movra("/DISPLAY", "*"), 0, "foo\n")

        # The same version again changes nothing.
        installed = tree(self.dos)
        self.assertRun(self.run_movra("foo.%s" % kind, cwd=self.repo), 0,
                       "Version to be installed is the same as installed package.\n")
        self.assertEqual(tree(self.dos), installed)

        # A newer version: declined, then accepted.
        new = "C:\\NEW\\foo.%s" % kind
        self.assertRun(self.run_movra(new, stdin="n"), 5, ask_version("1.0", "2.0", "n"))
        self.assertEqual(tree(self.dos), installed)
        self.assertRun(self.run_movra(new, stdin="y"), 0,
                       ask_version("1.0", "2.0", "y")
                       + "Upgrading....\nremoving foo 1.0\nPackage extracted\n")
        for path, content in v2.items():
            self.assertEqual((self.dos / path).read_bytes(), content.encode(), path)
        self.assertFalse((self.dos / "doc/foo/old.txt").exists(), "1.0's file stayed")
        self.assertTrue((store / "foo.lst").exists())

        # Removal: declined, then confirmed.
        upgraded = tree(self.dos)
        self.assertRun(self.run_movra("/REMOVE", "foo", stdin="N"), 5,
                       ask_remove("foo", "N") + "Aborting....\n")
        self.assertEqual(tree(self.dos), upgraded)
        self.assertRun(self.run_movra("/REMOVE", "foo", stdin="y"), 0,
                       ask_remove("foo", "y") + "removing foo 2.0\n")
        # Nothing of the package stays; the (empty) store does.
        self.assertEqual(tree(self.dos), dict(pristine, packages="dir"))
        self.assertRun(self.run_movra("/REMOVE", "foo", stdin="y"), 2, "No package found: foo\n")

    def test_a_removed_package_is_gone(self):
        # Scripts beyond the six names that a removal knows by name go too,
        # as members of the package; a file the package did not bring stays
        # with its folder, and the removal says it is incomplete.
        keep = package("keep", files={"bin/keep.com": "k"}, scripts={
            "upgraded.bat": "@ECHO OFF\r\nECHO keep upgraded\r\n",
            "install.bas": '10 PRINT "keep configured"\n20 SYSTEM\n'})
        user = package("user", files={"bin/user.com": "u"}, scripts={"depends.txt": "keep\r\n"})
        self.add_package(self.kind, "keep", keep)
        self.add_package(self.kind, "user", user)
        pristine = tree(self.dos)
        for case, made, code, said in [
                ("all came with it", None, 0, ""),
                ("a user's file", "packages/keep/user.cfg", 8, "Some files couldn't be removed\n")]:
            with self.subTest(case):
                self.assertEqual(self.run_movra("keep.%s" % self.kind, cwd=self.repo).code, 0)
                if made:
                    (self.dos / made).write_text("mine\r\n")
                self.assertRun(self.run_movra("/REMOVE", "keep", stdin="y"), code,
                               ask_remove("keep", "y") + said)
                self.assertFalse((self.dos / "bin/keep.com").exists())
                if not made:
                    self.assertEqual(tree(self.dos), dict(pristine, packages="dir"))
                    self.assertRun(self.run_movra("/DISPLAY", "*"), 0, "")
                    self.assertRun(self.run_movra("/CONFIGURE", "keep"), 2, "No package found: keep\n")
                    # USER's need of KEEP is no longer met.
                    self.assertRun(self.run_movra("user.%s" % self.kind, cwd=self.repo, stdin="n"), 1,
                                   ask_needs("keep", "n"))
                else:
                    # Still a package to every mode: the removal did not say otherwise.
                    self.assertEqual(sorted(os.listdir(self.dos / "packages" / "keep")), ["user.cfg"])
                    self.assertRun(self.run_movra("/DISPLAY", "*"), 0, "keep\n")
                    (self.dos / made).unlink()
                    self.assertRun(self.run_movra("/F", "/REMOVE", "keep"), 0, "")
                self.assertEqual(tree(self.dos), dict(pristine, packages="dir"))

    def test_upgrade_without_lsm_beside_the_archive(self):
        self.add_package(self.kind, "foo", foo_v1())
        make_archive(self.kind, self.drive_c / "NEW" / ("foo.%s" % self.kind), foo_v2())
        self.assertRun(self.run_movra("C:\\REPO\\foo.%s" % self.kind), 0, INSTALLED)
        self.assertRun(self.run_movra("C:\\NEW\\foo.%s" % self.kind), 0,
                       "Couldn't get version to be installed.\nUpgrading....\n"
                       "removing foo 1.0\nPackage extracted\n")
        self.assertEqual((self.dos / "bin/foo.com").read_text(), "foo 2.0")

    def test_upgrade_to_an_archive_that_cannot_be_listed(self):
        # A download cut short or a file that is no archive: the installed
        # version stays whole (files, list, scripts, LSM), and neither its
        # removal script nor anything else of it runs.
        kind = self.kind
        self.add_package(kind, "foo", foo_v1())
        good = make_archive(kind, self.scratch / "v2" / ("foo.%s" % kind), foo_v2())
        self.assertRun(self.run_movra("foo.%s" % kind, cwd=self.repo), 0, INSTALLED)
        installed = tree(self.dos)
        new = self.drive_c / "NEW"
        new.mkdir()
        (new / "foo.lsm").write_text(foo_v2()["appinfo/foo.lsm"])
        whole = good.read_bytes()
        for what, data in (("cut", whole[:len(whole) // 2]), ("garbage", b"no archive " * 40)):
            with self.subTest(what=what):
                (new / ("foo.%s" % kind)).write_bytes(data)
                self.assertRun(self.run_movra("C:\\NEW\\foo.%s" % kind, stdin="y"), 1,
                               ask_version("1.0", "2.0", "y") + "Upgrading....\n"
                               "Unpackaging failed for foo.%s.\n" % kind)
                self.assertEqual(tree(self.dos), installed)
                self.assertEqual(sorted(os.listdir(new)), sorted(["foo.%s" % kind, "foo.lsm"]))
        # The whole archive then upgrades as ever.
        (new / ("foo.%s" % kind)).write_bytes(whole)
        self.assertRun(self.run_movra("C:\\NEW\\foo.%s" % kind, stdin="y"), 0,
                       ask_version("1.0", "2.0", "y")
                       + "Upgrading....\nremoving foo 1.0\nPackage extracted\n")


class ZipLifecycleTest(Lifecycle, MovraTestCase):
    kind = "zip"


class SevenZipLifecycleTest(Lifecycle, MovraTestCase):
    kind = "7z"


class DispatchTest(MovraTestCase):

    def test_wildcards_install_every_archive_but_lsm_files(self):
        self.add_package("zip", "alpha", package("alpha", files={"bin/alpha.com": "a"}))
        self.add_package("7z", "beta", package("beta", files={"bin/beta.com": "b"}))
        result = self.run_movra("*.*", cwd=self.repo)
        self.assertRun(result, 0, INSTALLED * 2)
        self.assertEqual(sorted(self.run_movra("/DISPLAY", "*").out.splitlines()),
                         ["alpha", "beta"])
        self.assertRun(self.run_movra("/DISPLAY", "b*"), 0, "beta\n")
        self.assertRun(self.run_movra("*.lsm", cwd=self.repo), 0, "")

    def test_the_last_package_decides_the_exit_code(self):
        self.add_package("zip", "alpha", package("alpha", files={"bin/alpha.com": "a"}))
        self.assertRun(self.run_movra("alpha.zip", "nosuch.zip", cwd=self.repo), 2,
                       INSTALLED + "No package found: nosuch.zip\n")
        self.assertRun(self.run_movra("/F", "/REMOVE", "nosuch", "alpha"), 0,
                       "No package found: nosuch\n")
        self.assertEqual(self.installed_files(), {})

    def test_packages_found_through_pkgdirs(self):
        self.add_package("7z", "beta", package("beta", files={"bin/beta.com": "b"}))
        env = {"PKGDIRS": "C:\\EMPTY;C:\\WORK;C:\\REPO"}
        self.assertRun(self.run_movra("beta.7z", env=env), 0, INSTALLED)
        self.assertEqual((self.dos / "bin/beta.com").read_text(), "b")
        self.assertRun(self.run_movra("gamma.zip", env=env), 2, "No package found: gamma.zip\n")

    def test_an_unpacker_that_a_package_puts_on_path_serves_the_next(self):
        # PATH begins with DOSDIR's BIN, spelt in capitals (the folder is in
        # lower case), searched in vain at first: the first package brings an
        # unzip there, which unpacks the second package of the same run.
        (self.dos / "bin").mkdir()
        real = shutil.which("unzip", path=SYSTEM_PATH)
        wrapper = "#!/bin/sh\necho \"$*\" >> %s\nexec %s \"$@\"\n" % (
            shlex.quote(str(self.logs / "unzip.log")), shlex.quote(real))
        with zipfile.ZipFile(self.repo / "alpha.zip", "w") as z:
            for name, content in package("alpha", files={"bin/unzip": wrapper}).items():
                info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
                info.external_attr = 0o100755 << 16
                z.writestr(info, content)
        self.add_package("zip", "beta", package("beta", files={"bin/beta.com": "b"}))
        env = {"PATH": "%s:%s:%s" % (self.dos / "BIN", self.bin, SYSTEM_PATH)}
        self.assertRun(self.run_movra("alpha.zip", "beta.zip", cwd=self.repo, env=env), 0, INSTALLED * 2)
        self.assertEqual(len(self.log_lines("unzip.log")), 3, "beta's list, records and content")
        self.assertEqual((self.dos / "bin/beta.com").read_text(), "b")

    def test_archive_without_package_records_gets_a_script_directory(self):
        make_zip(self.repo / "bare.zip", {"bin/bare.com": "x"})
        self.assertRun(self.run_movra("bare.zip", cwd=self.repo), 0, INSTALLED)
        self.assertIsNotNone(find_nocase(self.dos / "packages", "bare"))
        self.assertRun(self.run_movra("/DISPLAY", "*"), 0, "bare\n")
        self.assertRun(self.run_movra("/F", "/REMOVE", "bare"), 0, "")
        self.assertEqual(self.installed_files(), {})


class DrivesAndPathsTest(MovraTestCase):

    def test_package_on_another_drive_and_host_paths(self):
        drive_d = self.scratch / "d"
        self.env["MOVRA_DRIVE_D"] = str(drive_d)
        self.add_package("7z", "far", package("far", files={"bin/far.com": "far"}),
                         folder=drive_d / "PKGS")
        self.assertRun(self.run_movra("D:\\PKGS\\far.7z"), 0, INSTALLED)
        self.assertRun(self.run_movra("D:/PKGS/far.7z"), 0,
                       "Version to be installed is the same as installed package.\n")
        self.assertRun(self.run_movra("far.7z", env={"PKGDIRS": "D:\\PKGS"}), 0,
                       "Version to be installed is the same as installed package.\n")
        self.assertRun(self.run_movra("/F", "/REMOVE", "far"), 0, "")
        self.assertEqual(self.installed_files(), {})

        # DOSDIR as a host path, run from a folder outside every drive.
        host_dos = self.scratch / "hostdos"
        host_dos.mkdir()
        outside = self.scratch / "outside"
        self.add_package("zip", "far", package("far", files={"bin/far.com": "far"}),
                         folder=outside)
        env = {"DOSDIR": str(host_dos)}
        self.assertRun(self.run_movra("far.zip", cwd=outside, env=env), 0, INSTALLED)
        self.assertEqual((host_dos / "bin" / "far.com").read_text(), "far")
        self.assertRun(self.run_movra("/DESC:Version", "far", cwd=self.scratch, env=env), 0,
                       "1.0\n")
        self.assertRun(self.run_movra("/F", "/REMOVE", "far", cwd=outside, env=env), 0, "")
        self.assertEqual(tree(host_dos), {"packages": "dir"})

    def test_removing_by_wildcard_stops_at_the_first_no(self):
        self.add_package("zip", "alpha", package("alpha", files={"bin/alpha.com": "a"}))
        self.add_package("zip", "beta", package("beta", files={"bin/beta.com": "b"}))
        self.assertRun(self.run_movra("*.zip", cwd=self.repo), 0, INSTALLED * 2)
        result = self.run_movra("/REMOVE", "*", stdin="yn")
        self.assertEqual(result.code, 5, result)
        self.assertTrue(result.out.endswith("(Y/N)? n\n\rAborting....\n"), result)
        self.assertEqual(len(self.run_movra("/DISPLAY", "*").out.splitlines()), 1)


class MemberCaseTest(MovraTestCase):
    """DOS archivers store names in capitals: PACKAGES/NAME/... and
    APPINFO/NAME.LSM are the same folders as packages/ and appinfo/."""

    def test_members_spelled_in_capitals(self):
        make_zip(self.repo / "base.zip", package("base", files={"bin/base.com": "b"}))
        self.assertRun(self.run_movra("base.zip", cwd=self.repo), 0, INSTALLED)
        for kind, name in (("zip", "upzip"), ("7z", "up7z")):
            with self.subTest(kind=kind):
                upper = name.upper()
                members = {"APPINFO/%s.LSM" % upper: "Version: 1.0\r\nDescription: In capitals\r\n",
                           "BIN/%s.COM" % upper: "u",
                           "PACKAGES/%s/DEPENDS.TXT" % upper: "base\r\n",
                           "PACKAGES/%s/INSTALL.BAT" % upper: "ECHO %s configured\r\n" % name}
                make_archive(kind, self.repo / ("%s.%s" % (upper, kind.upper())), members)
                result = self.run_movra("%s.%s" % (upper, kind.upper()), cwd=self.repo)
                self.assertRun(result, 0, "Unpacking....\nConfiguring....\n%s configured\n"
                                          "Package installed.\n" % name)
                listed = self.run_movra("/DISPLAY", name).out.lower()
                self.assertEqual(listed, name + "\n")
                self.assertRun(self.run_movra("/DESC", name), 0, "In capitals\n")
                self.assertRun(self.run_movra("/CHECK", name), 0,
                               "Dependencies met or there aren't dependencies.\n")
                self.assertRun(self.run_movra("/F", "/REMOVE", name), 0, "")
                self.assertEqual([p for p in tree(self.dos) if name in p.lower()], [])


class DescriptionTest(MovraTestCase):

    def setUp(self):
        super().setUp()
        text = lsm("tool", "3.1", "A tool that works.\r\n   Second line,\r\n\tthird line.")
        self.add_package("zip", "tool", package("tool", "3.1", files={"bin/tool.com": "t"},
                                                lsm_text=text))
        self.add_package("7z", "other", package("other", "0.5", description="Another package.",
                                                files={"bin/other.com": "o"}))
        self.assertRun(self.run_movra("*.*", cwd=self.repo), 0, INSTALLED * 2)

    def test_fields_of_installed_packages(self):
        cases = [
            (("/DESC", "tool"), 0, "A tool that works.\nSecond line,\nthird line.\n"),
            (("/DESC:Version", "tool"), 0, "3.1\n"),
            (("/DESC:title", "other.zip"), 0, "other\n"),
            (("/DESC:Nofield", "tool"), 0, 'Couldn\'t get "Nofield" field for: tool\n'),
            (("/DESC", "nosuch.zip"), 2, "No package found: nosuch.zip\n"),
        ]
        for args, code, out in cases:
            with self.subTest(args=args):
                self.assertRun(self.run_movra(*args), code, out)

    def test_lsm_in_the_current_directory_comes_first(self):
        (self.work / "tool.lsm").write_text("Version: 9.9\nTitle: tool\n")
        self.assertRun(self.run_movra("/DESC:Version", "tool"), 0, "9.9\n")
        self.assertRun(self.run_movra("/DESC", "tool"), 0,
                       'Couldn\'t get "description" field for: tool\n')

    def test_several_descriptions_wait_for_a_key_between(self):
        result = self.run_movra("/DESC", "*", stdin="x")
        self.assertEqual(result.code, 0, result)
        first, sep, second = result.out.partition("Press any key...\n\r")
        self.assertTrue(sep, result)
        self.assertEqual(sorted([first, second]),
                         ["A tool that works.\nSecond line,\nthird line.\n", "Another package.\n"])


if __name__ == "__main__":
    unittest.main()

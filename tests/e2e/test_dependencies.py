"""Packages that need or exclude each other: depends.txt through PKGDIRS
with piped answers, depends.bat and needs.txt, and the checking mode."""

import unittest

from movra_e2e import MovraTestCase, ask_conflict, ask_needs, ask_remove, find_nocase, package

INSTALLED = "Unpacking....\nPackage installed.\n"
MET = "Dependencies met or there aren't dependencies.\n"
NOT_MET = "Dependencies aren't met.\n"


class DependencyTest(MovraTestCase):

    def setUp(self):
        super().setUp()
        self.env["PKGDIRS"] = "C:\\REPO"
        # app needs lib, lib needs base; the needed ones must be ZIP archives.
        self.add_package("zip", "app", package("app", files={"bin/app.com": "app"},
                                               scripts={"depends.txt": "lib\r\n"}))
        self.add_package("zip", "lib", package("lib", files={"lib/lib.lib": "lib"},
                                               scripts={"depends.txt": "base\n"}))
        self.add_package("zip", "base", package("base", files={"lib/base.lib": "base"}))

    def installed(self):
        return sorted(self.run_movra("/DISPLAY", "*").out.splitlines())

    def test_a_chain_of_needs_installs_through_pkgdirs(self):
        result = self.run_movra("app.zip", stdin="yy")
        self.assertRun(result, 0, ask_needs("lib", "y") + ask_needs("base", "y") + INSTALLED * 3)
        self.assertEqual(self.installed(), ["app", "base", "lib"])
        for path in ("bin/app.com", "lib/lib.lib", "lib/base.lib"):
            self.assertTrue((self.dos / path).exists(), path)
        self.assertRun(self.run_movra("/CHECK", "app"), 0, MET)

    def test_a_declined_need_takes_the_package_off_again(self):
        for keys, asked in [("n", ask_needs("lib", "n")),
                            ("yn", ask_needs("lib", "y") + ask_needs("base", "n"))]:
            with self.subTest(keys=keys):
                result = self.run_movra("app.zip", stdin=keys)
                self.assertRun(result, 1, asked)
                self.assertEqual(self.installed_files(), {})
                self.assertIsNone(find_nocase(self.dos / "packages", "app.lst"))
                self.assertIsNone(find_nocase(self.dos / "packages", "app"))
                # End of input answers no as well.
                self.assertEqual(self.run_movra("app.zip").code, 1)

    def test_a_package_taken_off_again_takes_its_script_folder(self):
        # Its scripts beyond the six that a removal knows by name go with it.
        self.add_package("zip", "more", package("more", files={"bin/more.com": "m"}, scripts={
            "depends.txt": "lib\r\n", "upgraded.bat": "@ECHO OFF\r\n",
            "install.bas": '10 PRINT "more configured"\n20 SYSTEM\n'}))
        self.assertRun(self.run_movra("more.zip", stdin="n"), 1, ask_needs("lib", "n"))
        self.assertIsNone(find_nocase(self.dos / "packages", "more"))
        self.assertEqual(self.installed_files(), {})
        # A file that its dependency script made there stays with the folder;
        # the install still ends as an unmet need.
        made = ("@ECHO OFF\r\nECHO made> %DOSDIR%\\packages\\made\\made.txt\r\n"
                "ECHO zlib> %DOSDIR%\\packages\\made\\needs.txt\r\n")
        self.add_package("zip", "made", package("made", files={"bin/made.com": "m"}, scripts={
            "depends.bat": made, "upgraded.bat": "@ECHO OFF\r\n"}))
        result = self.run_movra("made.zip")
        self.assertEqual(result.code, 1, result)
        self.assertEqual(sorted(p.name for p in (self.dos / "packages" / "made").iterdir()), ["made.txt"])
        self.assertIsNone(find_nocase(self.dos / "packages", "made.lst"))
        self.assertFalse((self.dos / "bin" / "made.com").exists())

    def test_a_conflict_removes_the_installed_package_after_confirmation(self):
        self.assertRun(self.run_movra("app.zip", stdin="yy"), 0)
        self.add_package("7z", "rival", package("rival", files={"bin/rival.com": "r"},
                                                scripts={"depends.txt": "!app\n"}))
        # Declined: rival stays out, app stays in.
        self.assertRun(self.run_movra("rival.7z", stdin="n"), 1, ask_conflict("app", "n"))
        self.assertEqual(self.installed(), ["app", "base", "lib"])
        self.assertFalse((self.dos / "bin/rival.com").exists())
        # Accepted, but the removal itself not confirmed.
        self.assertRun(self.run_movra("rival.7z", stdin="yn"), 1,
                       ask_conflict("app", "y") + ask_remove("app", "n") + "Aborting....\n")
        self.assertEqual(self.installed(), ["app", "base", "lib"])
        # Accepted and confirmed.
        self.assertRun(self.run_movra("rival.7z", stdin="yy"), 0,
                       ask_conflict("app", "y") + ask_remove("app", "y") + INSTALLED)
        self.assertEqual(self.installed(), ["base", "lib", "rival"])
        self.assertFalse((self.dos / "bin/app.com").exists())
        self.assertTrue((self.dos / "bin/rival.com").exists())

    def test_statements_of_a_dependency_list(self):
        self.assertRun(self.run_movra("base.zip"), 0, INSTALLED)
        self.add_package("zip", "multi", package("multi", files={"bin/multi.com": "m"}, scripts={
            "depends.txt": "\r\n&extra\r\nnothere || base\r\n!absent\r\n"}))
        self.assertRun(self.run_movra("multi.zip"), 0,
                       'This package recommends "extra"\n' + INSTALLED)
        # Neither name installed: first declined, the alternative installed.
        self.add_package("zip", "alt", package("alt", files={"bin/alt.com": "a"}, scripts={
            "depends.txt": "nothere || lib\n"}))
        self.assertRun(self.run_movra("alt.zip", stdin="ny"), 0,
                       ask_needs("nothere", "n") + ask_needs("lib", "y") + INSTALLED * 2)
        self.assertEqual(self.installed(), ["alt", "base", "lib", "multi"])

    def test_packages_that_need_each_other(self):
        self.add_package("zip", "ping", package("ping", files={"bin/ping.com": "1"},
                                                scripts={"depends.txt": "pong\n"}))
        self.add_package("zip", "pong", package("pong", files={"bin/pong.com": "2"},
                                                scripts={"depends.txt": "ping\n"}))
        # pong's need of ping is met by ping's records, already unpacked.
        self.assertRun(self.run_movra("ping.zip", stdin="y"), 0,
                       ask_needs("pong", "y") + INSTALLED * 2)
        self.assertEqual(self.installed(), ["ping", "pong"])

    def test_check_mode(self):
        self.assertRun(self.run_movra("app.zip", stdin="yy"), 0)
        self.assertRun(self.run_movra("/F", "/REMOVE", "lib"), 0, "")
        self.assertRun(self.run_movra("/CHECK", "base"), 0, MET)
        self.assertRun(self.run_movra("/CHECK", "app", stdin="n"), 1,
                       ask_needs("lib", "n") + NOT_MET)
        self.assertRun(self.run_movra("/CHECK", "nosuch"), 2, "No package found: nosuch\n")
        # Answering yes installs the missing package from PKGDIRS.
        self.assertRun(self.run_movra("/CHECK", "app", stdin="y"), 0,
                       ask_needs("lib", "y") + INSTALLED + MET)

    def test_dependency_script_and_its_answer(self):
        depends_bat = ("@ECHO OFF\r\nECHO chatter that nobody sees\r\n"
                       "ECHO %NEEDS% > %DOSDIR%\\packages\\probe\\needs.txt\r\n")
        self.add_package("zip", "probe", package("probe", files={"bin/probe.com": "p"},
                                                 scripts={"depends.bat": depends_bat}))
        needs = self.dos / "packages" / "probe" / "needs.txt"
        self.assertRun(self.run_movra("probe.zip"), 0, "Running depends.bat....\n" + INSTALLED)
        self.assertFalse(needs.exists())
        script = self.dos / "packages" / "probe" / "depends.bat"
        self.assertEqual(self.log_lines("command.log"), ["[/c][%s]" % script])

        self.assertRun(self.run_movra("/CHECK", "probe", env={"NEEDS": "zlib"}), 1,
                       "Running depends.bat....\n" + NOT_MET)
        self.assertFalse(needs.exists())
        self.assertRun(self.run_movra("/CHECK", "probe"), 0, "Running depends.bat....\n" + MET)


if __name__ == "__main__":
    unittest.main()

"""Package scripts run by the program that their extension selects: the
command interpreter of COMSPEC, python, perl, rexx, FBC or bwbasic."""

import re
import unittest
from pathlib import Path

from movra_e2e import MovraTestCase, find_nocase, package

BASIC = '10 PRINT "basic configured"\n20 SYSTEM\n'


class ConfigureTest(MovraTestCase):

    def install_with(self, script, content, name="cfg"):
        self.add_package("zip", name, package(name, files={"bin/%s.com" % name: "c"},
                                              scripts={script: content}))
        return self.run_movra("%s.zip" % name, cwd=self.repo)

    def check_configured(self, script, content, said, name="cfg"):
        result = self.install_with(script, content, name)
        self.assertOutputOrder(result, "Unpacking....\n", "Configuring....\n", said,
                               "Package installed.\n")
        self.assertTrue(result.out.endswith("Package installed.\n"), result)
        self.assertEqual(result.code, 0, result)
        again = self.run_movra("/CONFIGURE", name)
        self.assertOutputOrder(again, "Configuring....\n", said, "Configuration complete.\n")
        self.assertTrue(again.out.endswith("Configuration complete.\n"), again)
        self.assertEqual(again.code, 0, again)
        return result

    def test_batch_script_goes_to_the_command_interpreter(self):
        bat = ("@ECHO OFF\r\nREM sets the tool up\r\nECHO batch configured\r\n"
               "ECHO configured >> %DOSDIR%\\cfg.txt\r\nEXIT 3\r\n")
        for name in ("install.bat", "INSTALL.BAT"):
            with self.subTest(name=name):
                self.check_configured(name, bat, "batch configured\n")
                script = self.dos / "packages" / "cfg" / name
                self.assertEqual(self.log_lines("command.log"), ["[/c][%s]" % script] * 2)
                self.assertEqual((self.dos / "cfg.txt").read_text(), "configured\n" * 2)
                self.assertRun(self.run_movra("/F", "/REMOVE", "cfg"), 0, "")
                (self.dos / "cfg.txt").unlink()
                (self.logs / "command.log").unlink()

    def test_interpreters_by_extension(self):
        # Every row is a package of its own.
        cases = [
            ("cfgpy", "install.py", "print('python configured')\n", "python configured\n"),
            ("cfgpl", "install.pl", 'print "perl configured\\n";\n', "perl configured\n"),
            ("cfgrex", "install.rex", '/* configure */\nsay "rexx configured"\n',
             "rexx configured\n"),
            ("cfgbas", "install.bas", BASIC, "basic configured"),
        ]
        for package_name, script, content, said in cases:
            with self.subTest(script=script):
                self.check_configured(script, content, said, package_name)
        self.assertEqual(self.log_lines("command.log"), [])

    def test_basic_goes_through_fbc_when_it_is_there(self):
        self.write_fbc_standin()
        self.check_configured("install.bas", BASIC, "basic configured")
        calls = self.log_lines("fbc.log")
        self.assertEqual(len(calls), 2, calls)
        script = self.dos / "packages" / "cfg" / "install.bas"
        for call in calls:
            words, _, cwd = call.partition("|")
            # The program's name, bare or as the host path it names in the
            # current directory.
            self.assertRegex(words, r"^\[%s\]\[-x\]\[(%s/)?[a-z]\d{5}\.EXE\]$"
                             % (re.escape(str(script)), re.escape(cwd)))
            # The made programs were deleted after their run.
            leftovers = [p.name for p in Path(cwd).iterdir() if p.suffix.upper() == ".EXE"]
            self.assertEqual(leftovers, [], cwd)

    def test_no_script_and_extract_only(self):
        self.add_package("zip", "plain", package("plain", files={"bin/plain.com": "p"}))
        self.assertRun(self.run_movra("plain.zip", cwd=self.repo), 0,
                       "Unpacking....\nPackage installed.\n")
        self.assertRun(self.run_movra("/CONFIGURE", "plain"), 0, "Configuration unnecessary.\n")
        # Extract only: no configuration script runs.
        self.add_package("zip", "cfg", package("cfg", files={"bin/cfg.com": "c"}, scripts={
            "install.bat": "ECHO should not run\r\n"}))
        self.assertRun(self.run_movra("/E", "cfg.zip", cwd=self.repo), 0, "Package extracted\n")
        self.assertTrue((self.dos / "bin/cfg.com").exists())
        self.assertEqual(self.log_lines("command.log"), [])
        self.assertRun(self.run_movra("/CONFIGURE", "nosuch"), 2, "No package found: nosuch\n")

    def test_upgrade_scripts(self):
        v1 = package("up", "1.0", files={"bin/up.com": "1"}, scripts={
            "remove.bat": "ECHO old removal ran\r\n",
            "upgrade.bat": "ECHO preparing upgrade\r\n"})
        v2 = package("up", "2.0", files={"bin/up.com": "2"}, scripts={
            "remove.bat": "ECHO new removal ran\r\n",
            "upgraded.bat": "ECHO upgrade finished\r\n"})
        self.add_package("zip", "up", v1)
        self.add_package("7z", "up", v2, folder=self.drive_c / "NEW")
        self.assertRun(self.run_movra("up.zip", cwd=self.repo), 0,
                       "Unpacking....\nPackage installed.\n")
        # /F upgrades without the version question; upgrade.bat replaces the removal script.
        self.assertRun(self.run_movra("/F", "C:\\NEW\\up.7z"), 0,
                       "Upgrading....\npreparing upgrade\nPackage extracted\nupgrade finished\n")
        self.assertEqual((self.dos / "bin/up.com").read_text(), "2")
        # upgraded.bat came with the package, and goes with it.
        self.assertRun(self.run_movra("/F", "/REMOVE", "up"), 0, "new removal ran\n")
        self.assertFalse((self.dos / "bin/up.com").exists())
        self.assertIsNone(find_nocase(self.dos / "packages", "up"))

    def test_an_upgrade_keeps_the_old_script_folder_beyond_the_six_scripts(self):
        # The installed version's upgraded.bat is there to run after the
        # upgrade when the new version brings none; what the new version
        # did not bring is then no member of it, and a removal leaves it.
        v1 = package("up", "1.0", files={"bin/up.com": "1"}, scripts={
            "upgraded.bat": "ECHO upgraded by 1.0's script\r\n", "install.bas": BASIC})
        v2 = package("up", "2.0", files={"bin/up.com": "2"})
        self.add_package("zip", "up", v1)
        self.add_package("zip", "up", v2, folder=self.drive_c / "NEW")
        self.assertEqual(self.run_movra("up.zip", cwd=self.repo).code, 0)
        self.assertRun(self.run_movra("/F", "C:\\NEW\\up.zip"), 0,
                       "Upgrading....\nPackage extracted\nupgraded by 1.0's script\n")
        folder = self.dos / "packages" / "up"
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["install.bas", "upgraded.bat"])
        self.assertRun(self.run_movra("/F", "/REMOVE", "up"), 8, "Some files couldn't be removed\n")
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["install.bas", "upgraded.bat"])
        self.assertFalse((self.dos / "bin/up.com").exists())


if __name__ == "__main__":
    unittest.main()

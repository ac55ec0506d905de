"""The command line as a user meets it: arguments, options, help, the
environment check, message catalogs and the legacy word form."""

import unittest

from movra_e2e import (EXIT_CODE_LINES, HELP_LINES, MovraTestCase, ask_remove, make_zip,
                       package)


class DriverTest(MovraTestCase):

    def assertHelp(self, out, extended):
        lines = out.splitlines(keepends=True)
        self.assertTrue(lines and lines[0].startswith("MOVRA v0.21") and lines[0].endswith("\n"),
                        "banner missing:\n%s" % out)
        self.assertEqual(lines[1:18], HELP_LINES)
        rest = "".join(lines[18:])
        if extended:
            self.assertEqual(rest, "Press any key...\n\r" + "".join(EXIT_CODE_LINES))
        else:
            self.assertEqual(rest, "")

    def test_arguments_without_packages(self):
        cases = [
            ((), "Insufficient arguments.\n", 4),
            (("/",), "Invalid option in \nInsufficient arguments.\n", 4),
            (("-",), "Invalid option in \nInsufficient arguments.\n", 4),
            (("/S:C:\\DOS\\BIN",), "SET C:/DOS/BIN\n", 10),
            (("/S=C:\\DOS\\BIN",), "SET C:/DOS/BIN\n", 10),
            (("/SC:\\DOS\\BIN",), "SET C:/DOS/BIN\n", 10),
            (("/S",), "SET \n", 10),
            (("/INST",), "SET T\n", 10),
            (("/DESC:ABCDEFGHIJKLMNO", "foo"), "Invalid LSM field : ABCDEFGHIJKLMNO\n", 4),
            (("/F",), "Insufficient arguments.\n", 4),
        ]
        for args, out, code in cases:
            with self.subTest(args=args):
                self.assertRun(self.run_movra(*args), code, out)

    def test_help(self):
        for args, keys, extended in [(("/?",), "", False), (("/H",), "", False),
                                     (("/HE",), "x", True), (("/?E",), "", True),
                                     (("/HELP",), "q", True)]:
            with self.subTest(args=args):
                result = self.run_movra(*args, stdin=keys)
                self.assertHelp(result.out, extended)
                self.assertEqual(result.code, 255, result)

    def test_movra_variable_supplies_options(self):
        # Its help stays printed and the run goes on with the command line.
        result = self.run_movra(env={"MOVRA": "?"})
        self.assertTrue(result.out.endswith("Insufficient arguments.\n"), result)
        self.assertHelp(result.out[:-len("Insufficient arguments.\n")], False)
        self.assertEqual(result.code, 4)

    def test_environment_must_name_dosdir_and_comspec(self):
        make_zip(self.work / "foo.zip", package("foo", files={"bin/foo.com": "x"}))
        cases = [
            ({"DOSDIR": None}, ("foo.zip",), "Invalid environment variables.\n", 3),
            ({"COMSPEC": None}, ("foo.zip",), "Invalid environment variables.\n", 3),
            ({"DOSDIR": None}, (), "Invalid environment variables.\nInsufficient arguments.\n", 4),
            ({"DOSDIR": None}, ("/?",), "Invalid environment variables.\n", 3),
        ]
        for env, args, out, code in cases:
            with self.subTest(env=env, args=args):
                self.assertRun(self.run_movra(*args, env=env), code, out)
        self.assertEqual(self.installed_files(), {})

    def test_package_directories_that_do_not_exist(self):
        self.assertRun(self.run_movra("C:\\NOSUCH\\X.ZIP"), 255,
                       "Drive or directory nonexistant.\n")
        # The next argument is still handled, in the saved directory.
        self.assertRun(self.run_movra("C:\\NOSUCH\\X.ZIP", "Y.ZIP"), 2,
                       "Drive or directory nonexistant.\nNo package found: Y.ZIP\n")
        # An unmapped drive cannot be made current: refused rather than
        # searching the same directory on the drive that stayed current.
        self.assertRun(self.run_movra("Q:\\X.ZIP"), 255, "Drive or directory nonexistant.\n")

    def test_message_catalog_of_the_language(self):
        catalog = ("# MOVRA, deutsch\n"
                   "1.1:Zu wenige Argumente.\\n\n"
                   "3.4:Kein Paket gefunden: %s\\n\n"
                   "3.11:Wirklich %s entfernen (J/N)? \n"
                   "4.0:J\n")
        nls = self.drive_c / "NLS"
        (nls / "de").mkdir(parents=True)
        (nls / "de" / "MOVRA").write_text(catalog)
        (nls / "MOVRA.fr").write_text("1.1:Pas assez d'arguments.\\n\n")
        cases = [
            ("de", "C:\\NLS", "Zu wenige Argumente.\n"),
            ("de-DE", "C:\\EMPTY;C:\\NLS", "Zu wenige Argumente.\n"),
            ("fr", "C:\\NLS", "Pas assez d'arguments.\n"),
            ("de_DE", "C:\\NLS", "Insufficient arguments.\n"),
            ("it", "C:\\NLS", "Insufficient arguments.\n"),
        ]
        for lang, nlspath, out in cases:
            with self.subTest(lang=lang, nlspath=nlspath):
                self.assertRun(self.run_movra(env={"LANG": lang, "NLSPATH": nlspath}), 4, out)

        german = {"LANG": "de", "NLSPATH": "C:\\NLS"}
        self.assertRun(self.run_movra("/REMOVE", "nosuch", env=german), 2,
                       "Kein Paket gefunden: nosuch\n")
        # The catalog's yes letter answers the questions.
        make_zip(self.repo / "foo.zip", package("foo", files={"bin/foo.com": "x"}))
        self.assertRun(self.run_movra("C:\\REPO\\foo.zip"), 0,
                       "Unpacking....\nPackage installed.\n")
        self.assertRun(self.run_movra("/REMOVE", "foo", stdin="y", env=german), 5,
                       "Wirklich foo entfernen (J/N)? y\n\rAborting....\n")
        self.assertTrue((self.dos / "bin" / "foo.com").exists())
        self.assertRun(self.run_movra("/REMOVE", "foo", stdin="j", env=german), 0,
                       "Wirklich foo entfernen (J/N)? j\n\r")
        self.assertFalse((self.dos / "bin" / "foo.com").exists())

    def test_legacy_word_form(self):
        make_zip(self.repo / "foo.zip", package("foo", files={"bin/foo.com": "x"}))
        for args in [("/B",), ("/B", "configure", "foo"), ("/B", "X", "binary", "install", "foo.zip"),
                     ("/B", "X", "binary", "erase", "foo")]:
            with self.subTest(args=args):
                self.assertRun(self.run_movra(*args), 4, "")
        self.assertRun(self.run_movra("/B", "X", "binary", "install", "foo.zip", "C:\\REPO"), 0,
                       "Unpacking....\nPackage installed.\n")
        self.assertTrue((self.dos / "bin" / "foo.com").exists())
        self.assertRun(self.run_movra("/B", "X", "configure", "foo"), 0,
                       "Configuration unnecessary.\n")
        self.assertRun(self.run_movra("/B", "X", "CHECK", "foo"), 0,
                       "Dependencies met or there aren't dependencies.\n")
        # A failing package leaves the legacy form's exit code at 0.
        self.assertRun(self.run_movra("/B", "X", "source", "extract", "nosuch.zip", "C:\\REPO"), 0,
                       "No package found: C:\\REPO\\nosuch.zip\n")

    def test_force_from_the_variable_and_its_negation(self):
        make_zip(self.repo / "foo.zip", package("foo", files={"bin/foo.com": "x"}))
        self.assertRun(self.run_movra("C:\\REPO\\foo.zip"), 0)
        # /-F after MOVRA=F asks again; the answer is no.
        self.assertRun(self.run_movra("/-F", "/REMOVE", "foo", stdin="n", env={"MOVRA": "F"}), 5,
                       ask_remove("foo", "n") + "Aborting....\n")
        self.assertRun(self.run_movra("/REMOVE", "foo", env={"MOVRA": "/F"}), 0, "")
        self.assertFalse((self.dos / "bin" / "foo.com").exists())


if __name__ == "__main__":
    unittest.main()

"""Packages given as URLs: downloaded into TEMP by the real wget (or the
HTGET stand-in), installed, and the download deleted."""

import unittest

from movra_e2e import MovraTestCase, make_zip, package, serve_folder, tree

INSTALLED = "Unpacking....\nPackage installed.\n"
NO_DOWNLOAD = "Could not download package from internet.\n"


class DownloadTest(MovraTestCase):

    def setUp(self):
        super().setUp()
        self.www = self.scratch / "www"
        make_zip(self.www / "net.zip", package("net", files={"bin/net.com": "from the net"}))
        self.base = serve_folder(self, self.www)

    def test_downloaded_package_installs_and_the_download_goes(self):
        for temp in ("C:\\TMP", "C:\\TMP\\"):
            with self.subTest(temp=temp):
                result = self.run_movra("%s/net.zip" % self.base, env={"TEMP": temp})
                self.assertRun(result, 0, INSTALLED)
                self.assertEqual((self.dos / "bin/net.com").read_text(), "from the net")
                self.assertEqual(tree(self.temp), {})
                self.assertRun(self.run_movra("/F", "/REMOVE", "net"), 0, "")

    def test_failing_downloads(self):
        cases = [
            (("%s/missing.zip" % self.base,), {}, NO_DOWNLOAD, 9),
            (("%s/net.zip" % self.base,), {"TEMP": None}, NO_DOWNLOAD, 9),
            (("%s/net.zip" % self.base,), {"TEMP": ""}, NO_DOWNLOAD, 9),
            # The first fails, the second is still handled and decides the exit code.
            (("%s/missing.zip" % self.base, "%s/net.zip" % self.base), {},
             NO_DOWNLOAD + INSTALLED, 0),
        ]
        for args, env, out, code in cases:
            with self.subTest(args=args, env=env):
                self.assertRun(self.run_movra(*args, env=env), code, out)
        self.assertEqual((self.dos / "bin/net.com").read_text(), "from the net")

    def test_htget_when_there_is_no_wget(self):
        self.write_htget_standin()
        tools = self.tools_folder("unzip")
        url = "%s/net.zip" % self.base
        result = self.run_movra(url, env={"PATH": "%s:%s" % (self.bin, tools)})
        self.assertRun(result, 0, INSTALLED)
        self.assertEqual(self.log_lines("htget.log"), ["[%s][-o][%s]" % (url, self.temp / "net.zip")])
        self.assertEqual(tree(self.temp), {})
        self.assertEqual((self.dos / "bin/net.com").read_text(), "from the net")


if __name__ == "__main__":
    unittest.main()

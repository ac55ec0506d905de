"""Packages given as URLs: downloaded into a private folder under TEMP by
the real wget (or the HTGET stand-in), installed, and the folder deleted."""

import os
import re
import shlex
import subprocess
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
        lines = self.log_lines("htget.log")
        self.assertEqual(len(lines), 1)
        self.assertRegex(lines[0], r"^\[%s\]\[-o\]\[%s/[0-9A-Z]{8}/net\.zip\]$"
                         % (re.escape(url), re.escape(str(self.temp))))
        self.assertEqual(tree(self.temp), {})
        self.assertEqual((self.dos / "bin/net.com").read_text(), "from the net")


    def test_temp_is_shared_and_never_trusted(self):
        # What the user keeps in TEMP under the package's name, and a link
        # planted there, stay as they are; a wildcard or a long name in the
        # URL is refused before anything is fetched.
        make_zip(self.www / "*.zip", package("star", files={"bin/star.com": "s"}))
        make_zip(self.www / "longname1.zip", package("longname", files={"bin/long.com": "l"}))
        make_zip(self.temp / "old.zip", package("old", files={"bin/old.com": "stale"}))
        make_zip(self.temp / "longname.zip", package("longname", files={"bin/long.com": "stale"}))
        victim = self.scratch / "victim.txt"
        victim.write_text("keep")
        cases = [
            ("net.zip", 0, INSTALLED),
            ("*.zip", 9, NO_DOWNLOAD),
            ("longname1.zip", 9, NO_DOWNLOAD),
        ]
        for planted in (True, False):
            own = self.temp / "net.zip"
            if os.path.lexists(own):
                own.unlink()
            if planted:
                own.symlink_to(victim)
            else:
                own.write_text("the user's own file")
            before = tree(self.temp)
            for name, code, out in cases:
                with self.subTest(name=name, planted=planted):
                    self.assertRun(self.run_movra("%s/%s" % (self.base, name)), code, out)
                    self.assertEqual(victim.read_bytes(), b"keep", "written through a link in TEMP")
                    self.assertEqual(tree(self.temp), before)
                    installed = sorted(self.installed_files())
                    for stray in ("bin/star.com", "bin/old.com", "bin/long.com"):
                        self.assertNotIn(stray, installed)
            self.assertEqual((self.dos / "bin/net.com").read_text(), "from the net")
            self.run_movra("/F", "/REMOVE", "net")
            self.run_movra("/F", "/REMOVE", "star")
            self.run_movra("/F", "/REMOVE", "old")
            self.run_movra("/F", "/REMOVE", "longname")


def make_certificates(folder):
    """A test CA, a server certificate it signs for 127.0.0.1 (an IP
    subject name), and a self-signed one that no CA vouches for."""
    folder.mkdir(parents=True, exist_ok=True)

    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=str(folder), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=MOVRA test CA",
            "-keyout", "ca.key", "-out", "ca.pem")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
            "-keyout", "server.key", "-out", "server.csr")
    (folder / "san.ext").write_text("subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "server.pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
            "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", "self.key", "-out", "self.pem")


class HttpsTest(MovraTestCase):

    def setUp(self):
        super().setUp()
        self.www = self.scratch / "www"
        make_zip(self.www / "net.zip", package("net", files={"bin/net.com": "from the net"}))
        certs = self.scratch / "certs"
        make_certificates(certs)
        # The CA reaches wget through its own start-up file; MOVRA passes
        # the same words as for http.
        wgetrc = self.scratch / "wgetrc"
        wgetrc.write_text("ca_certificate = %s\n" % (certs / "ca.pem"))
        self.env["WGETRC"] = str(wgetrc)
        self.good = serve_folder(self, self.www, tls=(certs / "server.pem", certs / "server.key"))
        self.bad = serve_folder(self, self.www, tls=(certs / "self.pem", certs / "self.key"))
        # wget as found on PATH, its words recorded.
        self.write_standin("wget", "#!/bin/sh\nprintf '%%s\\n' \"$*\" >> %s\nexec /usr/bin/wget \"$@\"\n"
                           % shlex.quote(str(self.logs / "wget.log")))

    def test_https_downloads_like_http_and_checks_the_certificate(self):
        for scheme in ("https", "HTTPS"):
            with self.subTest(scheme=scheme):
                url = scheme + self.good[len("https"):] + "/net.zip"
                self.assertRun(self.run_movra(url), 0, INSTALLED)
                self.assertEqual((self.dos / "bin/net.com").read_text(), "from the net")
                self.assertEqual(tree(self.temp), {})
                self.assertRegex(self.log_lines("wget.log")[-1],
                                 r"^-O %s/[0-9A-Z]{8}/net\.zip %s$" % (re.escape(str(self.temp)), re.escape(url)))
                self.assertRun(self.run_movra("/F", "/REMOVE", "net"), 0, "")
        # A certificate that does not verify is a failed download.
        result = self.run_movra(self.bad + "/net.zip")
        self.assertRun(result, 9, NO_DOWNLOAD)
        self.assertEqual(self.installed_files(), {})
        self.assertEqual(tree(self.temp), {})
        for line in self.log_lines("wget.log"):
            self.assertNotIn("check-certificate", line)


if __name__ == "__main__":
    unittest.main()

"""The Debian package, as cpack makes it from the build under test: what it
holds where Debian wants it (copyright, changelog.Debian.gz compressed
without a name or time, stripped programs, the bash completion, every file
the manual pages name), a maintainer field that says the package is
unofficial, and lintian's verdict: no error."""

import fnmatch
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from movra_e2e import SOURCE

BUILD = Path(os.environ.get("MOVRA_BUILD") or SOURCE / "build")
HAVE_TOOLS = all(shutil.which(p) for p in ("cpack", "dpkg-deb", "readelf"))


def cpack(out, *extra):
    return subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"),
                           "-B", str(out), *extra], capture_output=True, text=True, timeout=300)


@unittest.skipUnless(HAVE_TOOLS, "cpack, dpkg-deb or readelf is missing")
class DebianPackageTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="movra-deb-"))
        made = cpack(cls.scratch / "out")
        if made.returncode != 0:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise AssertionError("cpack failed:\n%s%s" % (made.stdout, made.stderr))
        debs = sorted((cls.scratch / "out").glob("*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.root = cls.scratch / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True)
        cls.files = sorted("/" + str(p.relative_to(cls.root)) for p in cls.root.rglob("*"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", str(self.deb), name], check=True,
                              capture_output=True, text=True).stdout.strip()

    def test_the_documents_debian_asks_for(self):
        doc = self.root / "usr/share/doc/movra"
        copyright_text = (doc / "copyright").read_text()
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        for needed in ("\nFiles: *\n", "\nCopyright: ", "\nLicense: "):
            self.assertIn(needed, copyright_text)

        raw = (doc / "changelog.Debian.gz").read_bytes()
        # gzip -9n: no file name (flag bit 3), no time, the best compression.
        self.assertEqual(raw[:3], b"\x1f\x8b\x08")
        self.assertEqual(raw[3] & 0x08, 0, "the header holds a file name")
        self.assertEqual(raw[4:8], b"\0\0\0\0", "the header holds a time")
        self.assertEqual(raw[8], 2, "not compressed with -9")
        changelog = gzip.decompress(raw).decode()
        top = re.match(r"movra \(([^)]+)\) \S+; urgency=\w+\n", changelog)
        self.assertIsNotNone(top, changelog)
        self.assertEqual(top.group(1), self.field("Version"))
        self.assertRegex(changelog, r"\n -- [^<>\n]+ <[^<>@\s]+@[^<>\s]+>  \w{3}, \d\d \w{3} \d{4} ")
        self.assertIn("unofficial", self.field("Maintainer").lower())

    def test_the_programs_are_stripped(self):
        for program in ("movra", "movra-dos", "movra-index"):
            path = self.root / "usr/bin" / program
            self.assertTrue(os.access(path, os.X_OK), program)
            sections = subprocess.run(["readelf", "-S", "-W", str(path)], check=True,
                                      capture_output=True, text=True).stdout
            for kept in (".symtab", ".debug_info", ".comment"):
                self.assertNotIn(kept, sections, "%s keeps %s" % (program, kept))

    def test_every_file_the_manual_pages_name_is_there(self):
        command = self.root / "usr/share/movra/command"
        self.assertTrue(os.access(command, os.X_OK))
        self.assertEqual(command.read_bytes(), (SOURCE / "samples/bin/command").read_bytes())
        completion = self.root / "usr/share/bash-completion/completions/movra"
        self.assertEqual(completion.read_bytes(), (SOURCE / "completion/movra").read_bytes())
        for sample in ("PKGS/corelib.zip", "PKGS/greet.7z", "DOSPKGS/dosdemo.zip", "DOSPKGS/dosdemo.lsm"):
            self.assertIn("/usr/share/movra/samples/" + sample, self.files)
        named_anywhere = set()
        for page in ("movra", "movra-dos", "movra-index"):
            self.assertIn("/usr/share/man/man1/%s.1.gz" % page, self.files)
            # Font changes and escapes out, so that a path reads as typed.
            text = (SOURCE / "docs" / (page + ".1")).read_text()
            text = re.sub(r"\\f[BIRP]|\\c|\\&", "", text).replace("\\e", "\\").replace("\\-", "-")
            self.assertFalse("samples/bin/command" in text, "%s names samples/bin/command" % page)
            self.assertFalse(re.search(r"(?<![\w/])build/", text), "%s names the build tree" % page)
            named = set(re.findall(r"/usr/[\w./-]*[\w]", text))
            named_anywhere |= named
            for path in named:
                pattern = re.sub(r"/LL(?=/|$)", "/*", path)
                with self.subTest(page=page, path=path):
                    self.assertTrue(fnmatch.filter(self.files, pattern), "%s names %s" % (page, path))
        self.assertIn("/usr/share/movra/command", named_anywhere)
        # What repositories need: the indexer, and MOVRA.EXE's signature checker beside it.
        self.assertTrue({"/usr/bin/movra-index", "/usr/share/movra/dos/MOVRASIG.EXE"} <= named_anywhere)

    def test_a_static_build_is_refused(self):
        made = cpack(self.scratch / "static", "-D", "CPACK_MOVRA_STATIC=ON")
        self.assertNotEqual(made.returncode, 0)
        self.assertIn("-DMOVRA_STATIC=OFF", made.stdout + made.stderr)
        self.assertEqual(list((self.scratch / "static").glob("*.deb")), [])

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_no_error(self):
        run = subprocess.run(["lintian", "--fail-on", "error", str(self.deb)], capture_output=True,
                             text=True, timeout=300)
        errors = [line for line in run.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], run.stdout)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()

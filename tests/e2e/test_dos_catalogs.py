"""The DOS catalogs (build/dos/NLS) with MOVRA.EXE in DOSBox against the
UTF-8 catalogs of nls/ with build/movra on the host.

For every language MOVRA.EXE shows its help and asks the removal question,
answered with the catalog's yes letter; all of them run from one batch file
in a single DOSBox start, each command's output in a file of its own. What
DOS printed, decoded from the language's code page, must be what the host
printed, and its bytes must be that code page's bytes."""

import re
import shutil
import subprocess
import unittest

from movra_e2e import MOVRA_BIN, SOURCE, SYSTEM_PATH, MovraTestCase, _stage, package, with_overrides
from test_dos_program import DOS_BIN, DOS_DIR, HAVE_DOSBOX

# The DOS code page of each language's catalog.
CODE_PAGES = {"de": "cp437", "nl": "cp437", "es": "cp850", "fr": "cp850", "it": "cp850",
              "pt": "cp850", "pl": "cp852", "ru": "cp866"}


def yes_letter(lang):
    text = (SOURCE / "nls" / lang / "MOVRA").read_text(encoding="utf-8")
    return re.search(r"^4\.0:(.)", text, re.M).group(1)


def installed(c, name):
    """NAME installed in C:\\DOS as an install leaves it: files, list, records."""
    members = package(name, "1.0", files={"BIN/%s.COM" % name: "x"})
    members["PACKAGES/%s.LST" % name] = "appinfo/%s.lsm\r\nBIN/%s.COM\r\n" % (name, name)
    members["PACKAGES/%s/" % name] = None
    _stage(members, c / "DOS")


@unittest.skipUnless(HAVE_DOSBOX, "dosbox is not installed")
class DosCatalogTest(MovraTestCase):

    def setUp(self):
        super().setUp()
        for needed in (DOS_BIN, DOS_DIR / "MOVRA.EXE"):
            if not needed.is_file():
                self.fail("%s is missing" % needed)
        self.kit = self.scratch / "kit"
        self.kit.mkdir()
        shutil.copy(DOS_DIR / "MOVRA.EXE", self.kit / "MOVRA.EXE")
        shutil.copytree(DOS_DIR / "NLS", self.kit / "NLS")

    def fresh_tree(self, label):
        c = self.scratch / label / "c"
        for folder in ("DOS", "WORK", "OUT", "KEYS"):
            (c / folder).mkdir(parents=True)
        for lang in CODE_PAGES:
            installed(c, "PKG" + lang.upper())
        return c

    def host_runs(self):
        """{(lang, what): stdout bytes} of build/movra with nls/."""
        c = self.fresh_tree("host")
        env = with_overrides(self.env, {"MOVRA_DRIVE_C": str(c), "MOVRA_DRIVE_N": str(SOURCE / "nls"),
                                        "NLSPATH": "N:"})
        out = {}
        for lang in CODE_PAGES:
            env["LANG"] = lang
            for what, args, keys in (("help", ["/?"], b""),
                                     ("ask", ["/REMOVE", "PKG" + lang.upper()],
                                      yes_letter(lang).lower().encode())):
                proc = subprocess.run([str(MOVRA_BIN), *args], input=keys, capture_output=True,
                                      cwd=str(c / "WORK"), env=env, timeout=120)
                self.assertEqual(proc.stderr, b"", (lang, what))
                out[lang, what] = proc.stdout
        return out

    def dos_runs(self):
        """{(lang, what): stdout bytes} of MOVRA.EXE with build/dos/NLS, from
        one DOSBox start."""
        c = self.fresh_tree("dos")
        lines = ["@ECHO OFF", "SET NLSPATH=K:\\NLS"]
        for lang in CODE_PAGES:
            (c / "KEYS" / lang.upper()).write_bytes(yes_letter(lang).lower().encode())
            lines += ["SET LANG=%s" % lang,
                      "K:\\MOVRA.EXE /? > C:\\OUT\\%s.HLP" % lang,
                      "K:\\MOVRA.EXE /REMOVE PKG%s < C:\\KEYS\\%s > C:\\OUT\\%s.ASK"
                      % (lang.upper(), lang, lang)]
        (c / "RUN.BAT").write_bytes(("\r\n".join(lines) + "\r\n").encode("ascii"))
        tmp = self.scratch / "tmpdir"
        tmp.mkdir()
        env = with_overrides(self.env, {"MOVRA_DRIVE_C": str(c), "MOVRA_DRIVE_K": str(self.kit),
                                        "TMPDIR": str(tmp), "PATH": SYSTEM_PATH,
                                        "MOVRA_DOS_PATH": "K:\\;Z:\\"})
        proc = subprocess.run([str(DOS_BIN), "/c", "C:\\RUN.BAT"], capture_output=True,
                              cwd=str(c / "WORK"), env=env, timeout=300)
        self.assertEqual(proc.stderr, b"", "the bridge complained")
        out = {}
        for lang in CODE_PAGES:
            for what, ext in (("help", "HLP"), ("ask", "ASK")):
                path = c / "OUT" / ("%s.%s" % (lang.upper(), ext))
                self.assertTrue(path.is_file(), "%s: no output" % path)
                out[lang, what] = path.read_bytes()
        return out

    def test_every_catalog_reads_in_its_code_page(self):
        host = self.host_runs()
        dos = self.dos_runs()
        for (lang, what), host_out in sorted(host.items()):
            with self.subTest(lang=lang, run=what):
                code_page = CODE_PAGES[lang]
                expected = host_out.decode("utf-8").replace("\r", "")
                got = dos[lang, what].replace(b"\r", b"")
                self.assertEqual(got.decode(code_page), expected)
                self.assertEqual(got, expected.encode(code_page))
                if what == "help":
                    # Plain ASCII would prove nothing about the code page.
                    self.assertTrue(any(b >= 0x80 for b in got), got)
                else:
                    self.assertIn("(%s/" % yes_letter(lang), expected)
                    self.assertFalse((self.scratch / "dos" / "c" / "DOS" / "PACKAGES" /
                                      ("PKG" + lang.upper())).exists(), "not removed: no yes")

    def test_a_dos_catalog_for_every_language(self):
        shipped = sorted(p.name for p in (SOURCE / "nls").iterdir() if p.is_dir())
        self.assertEqual(sorted(CODE_PAGES), shipped)
        self.assertEqual(sorted(p.name for p in (DOS_DIR / "NLS").iterdir()),
                         [lang.upper() for lang in shipped])


if __name__ == "__main__":
    unittest.main(verbosity=2)

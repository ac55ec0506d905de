"""build/movra-index over folders of archives made by the real zip and 7za:
the index it writes, byte for byte, signed and verified by the real
signify-openbsd, and the archives it refuses with the old index left."""

import base64
import hashlib
import os
import subprocess
import unittest
from pathlib import Path

from movra_e2e import MovraTestCase, lsm, make_7z, make_zip, package, with_overrides

BUILD = Path(os.environ.get("MOVRA_BUILD") or Path(__file__).resolve().parents[2] / "build")
INDEX_BIN = BUILD / "movra-index"
EPOCH = "1714564800"  # 2024-05-01 12:00 UTC
USAGE = "usage: movra-index --origin REPO [--valid-until YYYY-MM-DD | --valid-days N] FOLDER\n"


def stanza(archive, name, version, description=None):
    data = Path(archive).read_bytes()
    text = ("\nPackage: %s\nVersion: %s\nFile: %s\nSize: %d\nSHA512: %s\n"
            % (name, version, Path(archive).name, len(data), hashlib.sha512(data).hexdigest()))
    if description:
        text += "Description: %s\n" % description
    return text


class IndexTest(MovraTestCase):

    def setUp(self):
        super().setUp()
        if not INDEX_BIN.is_file():
            self.fail("no program at %s" % INDEX_BIN)
        self.folder = self.scratch / "repo"
        self.folder.mkdir()
        self.tmpdir = self.scratch / "tmpdir"
        self.tmpdir.mkdir()

    def run_index(self, *args, env=None):
        run_env = with_overrides(self.env, {"SOURCE_DATE_EPOCH": EPOCH, "TMPDIR": str(self.tmpdir),
                                            **(env or {})})
        proc = subprocess.run([str(INDEX_BIN), *args], capture_output=True, env=run_env, timeout=60)
        self.assertEqual(list(self.tmpdir.iterdir()), [], "scratch files left behind")
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")

    def folder_names(self):
        return sorted(p.name for p in self.folder.iterdir())

    def test_writes_the_index_of_the_folder(self):
        greet = make_zip(self.folder / "greet.zip", package("greet", lsm_text=(
            "Begin3\r\nTitle:          greet\r\nVersion:        1.2\r\n"
            "Description:    Says hello\r\n   to the world.\r\nKeywords:       x\r\nEnd\r\n")))
        # The LSM in other capitals than the archive's name; no Description.
        notes = make_7z(self.folder / "NOTES.7Z", {
            "APPINFO/Notes.LSM": "Version: 2.0~rc1\nTitle: notes\n",
            "bin/notes.com": "n"})
        b2 = make_zip(self.folder / "b_2.ZIP", package("b_2", "0.9", description="Caf\xe9 & more."))
        # Not archives: passed over.
        (self.folder / "greet.lsm").write_text("Version: 9\n")
        (self.folder / "README.TXT").write_text("x\n")
        (self.folder / "old.zip").mkdir()
        (self.folder / "INDEX.TXT").write_text("an old index\n")

        self.assertEqual(self.run_index("--origin", "CORVANE", "--valid-days", "30", str(self.folder)),
                         (0, "", ""))
        header = "Format: 1\nOrigin: CORVANE\nDate: 2024-05-01\nValid-Until: 2024-05-31\n"
        expected = (header + stanza(b2, "b_2", "0.9", "Caf\xe9 & more.")
                    + stanza(greet, "greet", "1.2", "Says hello to the world.")
                    + stanza(notes, "NOTES", "2.0~rc1"))
        self.assertEqual((self.folder / "INDEX.TXT").read_bytes().decode("latin-1"), expected)
        mask = os.umask(0)
        os.umask(mask)
        self.assertEqual((self.folder / "INDEX.TXT").stat().st_mode & 0o777, 0o666 & ~mask, "as any new file")
        self.assertEqual(self.folder_names(),
                         ["INDEX.TXT", "NOTES.7Z", "README.TXT", "b_2.ZIP", "greet.lsm", "greet.zip", "old.zip"])

        # Again, without an expiry, and the folder relative to the working directory.
        proc = subprocess.run([str(INDEX_BIN), "--origin=corvane", "repo"], capture_output=True,
                              cwd=str(self.scratch), timeout=60,
                              env=with_overrides(self.env, {"SOURCE_DATE_EPOCH": EPOCH}))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual((self.folder / "INDEX.TXT").read_bytes().decode("latin-1"),
                         expected.replace(header, "Format: 1\nOrigin: corvane\nDate: 2024-05-01\n"))

    def test_an_empty_folder_gives_a_header(self):
        self.assertEqual(self.run_index("--origin", "R", "--valid-until", "2024-05-01", str(self.folder)),
                         (0, "", ""))
        self.assertEqual((self.folder / "INDEX.TXT").read_text(),
                         "Format: 1\nOrigin: R\nDate: 2024-05-01\nValid-Until: 2024-05-01\n")

    def test_signify_signs_and_verifies_the_index(self):
        make_zip(self.folder / "greet.zip", package("greet", "1.0"))
        self.assertEqual(self.run_index("--origin", "CORVANE", str(self.folder))[0], 0)
        pub, sec = self.scratch / "corvane.pub", self.scratch / "corvane.sec"
        index, sig = self.folder / "INDEX.TXT", self.folder / "INDEX.SIG"

        def signify(*args):
            return subprocess.run(["signify-openbsd", *args], capture_output=True, text=True, timeout=60)

        made = signify("-G", "-n", "-c", "CORVANE repository", "-p", str(pub), "-s", str(sec))
        self.assertEqual(made.returncode, 0, made.stderr)
        signed = signify("-S", "-s", str(sec), "-m", str(index), "-x", str(sig))
        self.assertEqual(signed.returncode, 0, signed.stderr)
        verified = signify("-V", "-p", str(pub), "-m", str(index), "-x", str(sig))
        self.assertEqual((verified.returncode, verified.stdout), (0, "Signature Verified\n"), verified.stderr)

        # The signature: a comment line, then Ed, the key's number and 64 bytes.
        comment, line = sig.read_text().splitlines()
        self.assertTrue(comment.startswith("untrusted comment: "), comment)
        signature = base64.b64decode(line, validate=True)
        key = base64.b64decode(pub.read_text().splitlines()[1], validate=True)
        self.assertEqual((len(signature), signature[:2], len(key), key[:2]), (74, b"Ed", 42, b"Ed"))
        self.assertEqual(signature[2:10], key[2:10])

        # A byte changed: refused.
        index.write_bytes(index.read_bytes().replace(b"Version: 1.0", b"Version: 1.1"))
        self.assertNotEqual(signify("-V", "-p", str(pub), "-m", str(index), "-x", str(sig)).returncode, 0)

    def test_refuses_what_the_index_cannot_offer(self):
        def archive(file, members, maker=make_zip):
            return lambda: maker(self.folder / file, members)

        lsm_of = lambda version, description="A package.": lsm("x", version, description)
        cases = [
            ("a device name", [archive("CON.ZIP", package("CON"))],
             "CON.ZIP: CON is a DOS device name"),
            ("a device name in small letters", [archive("lpt2.7z", package("lpt2"), make_7z)],
             "lpt2.7z: lpt2 is a DOS device name"),
            ("a name too long", [archive("TOOLONGNM.zip", package("TOOLONGNM"))],
             "TOOLONGNM.zip: a package's name has at most 8 characters"),
            ("a name with a dot", [archive("a.b.zip", package("a.b"))],
             "a.b.zip: a package's name has only letters, digits, _ and -"),
            ("an escape in the description",
             [archive("esc.zip", package("esc", lsm_text=lsm_of("1", "Red \x1b[31m text")))],
             "esc.zip: its Description holds a control character"),
            ("a tab in the version", [archive("tab.zip", package("tab", lsm_text=lsm_of("1\t2")))],
             "tab.zip: its Version holds a control character"),
            ("no version", [archive("nover.zip", package("nover", lsm_text="Title: x\nDescription: d\n"))],
             "nover.zip: its Version is missing"),
            ("a version of two lines",
             [archive("two.zip", package("two", lsm_text="Begin3\nVersion: 1.0\nEnd\n"))],
             "two.zip: its Version has more than one line"),
            ("a description too long for a line",
             [archive("long.zip", package("long", lsm_text=lsm_of("1", "d" * 4083)))],
             "long.zip: its Description is too long for a line"),
            ("no LSM", [archive("bare.zip", {"bin/bare.com": "b"})],
             "bare.zip: it holds no appinfo/bare.lsm"),
            ("no LSM in a 7z", [archive("bare7.7z", {"appinfo/other.lsm": "Version: 1\n"}, make_7z)],
             "bare7.7z: it holds no appinfo/bare7.lsm"),
            ("the LSM twice in other capitals",
             [archive("dup.zip", {"appinfo/dup.lsm": "Version: 1\n", "APPINFO/DUP.LSM": "Version: 2\n"})],
             "dup.zip: it holds appinfo/dup.lsm in several spellings"),
            ("no archive at all", [lambda: (self.folder / "junk.zip").write_text("not a zip")],
             "junk.zip: the unpacker cannot list it"),
            ("two archives of one package",
             [archive("same.zip", package("same")), archive("SAME.7z", package("SAME"), make_7z)],
             "SAME.7z and same.zip: two archives of one package"),
            ("another spelling of the index", [lambda: (self.folder / "index.txt").write_text("x\n")],
             "%s holds index.txt beside INDEX.TXT: MOVRA, which finds names without regard to case,"
             " could read either" % self.folder),
        ]
        for what, makers, complaint in cases:
            with self.subTest(what):
                for p in self.folder.iterdir():
                    p.unlink()
                make_zip(self.folder / "good.zip", package("good"))
                (self.folder / "INDEX.TXT").write_text("the old index\n")
                for make in makers:
                    make()
                before = self.folder_names()
                self.assertEqual(self.run_index("--origin", "R", str(self.folder)),
                                 (1, "", "movra-index: %s\nmovra-index: no INDEX.TXT written\n" % complaint))
                self.assertEqual((self.folder / "INDEX.TXT").read_text(), "the old index\n")
                self.assertEqual(self.folder_names(), before)

    def test_usage(self):
        self.assertEqual(self.run_index("--origin", "A B", str(self.folder)),
                         (2, "", "movra-index: a repository's name has 1 to 8 letters, digits, _ or -,"
                          " not A B\n" + USAGE))
        self.assertEqual(self.run_index("--help"), (0, USAGE, ""))
        self.assertEqual(self.run_index("--origin", "R", str(self.scratch / "none")),
                         (1, "", "movra-index: %s: No such file or directory\n" % (self.scratch / "none")))
        self.assertEqual(self.folder_names(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The repository pieces in DOS against the host: the test kit's
REPOKIT.EXE in DOSBox and its host build tests/repokit answer the same
commands over the same files alike: a 10,000-package index read a line at a
time in DOS's small data segment, the first offer of a name, the look back
of an index out of order, lines too long, the newest-index record written
and read, PKGDIRS entries, the version order and the system's date."""

import datetime
import hashlib
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from movra_e2e import SOURCE, MovraTestCase, with_overrides

DOS_BIN = Path(os.environ.get("MOVRA_DOS_BIN") or SOURCE / "build" / "movra-dos")
BUILD = Path(os.environ.get("MOVRA_BUILD") or SOURCE / "build")
DOS_KIT = BUILD / "dos" / "testkit" / "REPOKIT.EXE"
HOST_KIT = BUILD / "tests" / "repokit"
HAVE_DOSBOX = shutil.which("dosbox") is not None

HASH = hashlib.sha512(b"archive").hexdigest()
HEADER = "Format: 1\nOrigin: CORVANE\nDate: 2024-05-01\nValid-Until: 2024-06-30\n"


def stanza(name, version, description=None, **extra):
    text = "\nPackage: %s\nVersion: %s\nFile: %s.zip\nSize: %d\nSHA512: %s\n" % (
        name, version, name, 1000 + len(name) * 7, HASH)
    if description is not None:
        text += "Description: %s\n" % description
    for field, value in extra.items():
        text += "%s: %s\n" % (field.replace("_", "-"), value)
    return text


def big_index():
    """10,000 packages in name order, with repeats, stanzas that offer
    nothing, control characters and long values; CR LF line ends."""
    parts = [HEADER]
    for i in range(10000):
        name = "P%05d" % i
        description = "package number %d" % i
        if i % 1000 == 7:
            description += " \x1b[2J\x07 with escapes"
        if i % 2500 == 3:
            description = "d" * 4000
        parts.append(stanza(name, "%d.%d~rc%d" % (i // 100, i % 100, i % 3), description))
        if i % 1111 == 5:
            parts.append(stanza(name.lower(), "9.9", "a repeat"))
        if i % 1234 == 9:
            parts.append(stanza("Q%04d" % (i % 10000), "1", Size="-1"))  # offers nothing
    return "".join(parts).replace("\n", "\r\n")


INDEXES = {
    "BIG.TXT": big_index(),
    "MIXED.TXT": HEADER + stanza("zeta", "1") + stanza("alpha", "2", "first alpha") + stanza("mid", "3")
    + stanza("ALPHA", "4", "second alpha") + stanza("Zeta", "5") + stanza("omega", "6")
    + stanza("beta", "7") + stanza("mid", "8") + stanza("con", "9") + stanza("omega", "10"),
    "LONG.TXT": HEADER + stanza("a", "1") + stanza("b", "2", "x" * 4082) + stanza("c", "3", "y" * 4083)
    + stanza("d", "4"),
    "NEWER.TXT": "Format: 2\nOrigin: CORVANE\nDate: 2024-05-01\n" + stanza("a", "1"),
    "BROKEN.TXT": "Format: 1\nOrigin: CORVANE\nDate: 2023-02-29\n" + stanza("a", "1"),
}

COMMANDS = [
    "INDEX C:\\BIG.TXT",
    "FIND C:\\BIG.TXT P00005 p09999 P05555 Q0009 NONE",
    "INDEX C:\\MIXED.TXT",
    "FIND C:\\MIXED.TXT ALPHA mid CON",
    "INDEX C:\\LONG.TXT",
    "FIND C:\\LONG.TXT d",
    "METER C:\\LONG.TXT",
    "METER C:\\BIG.TXT",
    "INDEX C:\\NEWER.TXT",
    "INDEX C:\\BROKEN.TXT",
    "INDEX C:\\NONE.TXT",
    "SEE corvane 0123456789ABCDEF 2024-05-01",
    "SEE CORVANE 0123456789abcdef 2024-05-01",
    "SEE Corvane 0123456789ABCDEF 2024-04-30",
    "SEE CORVANE 0123456789ABCDEF 9999-12-31",
    "SEE CORVANE FEDCBA9876543210 2020-01-01",
    "SEE OTHER 0123456789ABCDEF 2024-05-01",
    "PKGDIRS",
    "VERSION 1.10 1.9",
    "VERSION 2.0~rc1 2.0",
    "VERSION 1.01 1.1",
    "VERSION 1.0A 1.0a",
    "VERSION 1.99999999999999999999999 1.99999999999999999999998",
]
PKGDIRS = "CORVANE=http://mirror.example/corvane;CORVANE=D:\\CORVANE\\;C:\\A=B;R=;;X=ftp://h/"


@unittest.skipUnless(HAVE_DOSBOX, "dosbox is not installed")
class RepositoryPiecesInDos(MovraTestCase):

    def setUp(self):
        super().setUp()
        for needed in (DOS_BIN, DOS_KIT, HOST_KIT):
            if not needed.is_file():
                self.fail("%s is missing" % needed)
        self.kit = self.scratch / "kit"
        self.kit.mkdir()
        shutil.copy(DOS_KIT, self.kit / "REPOKIT.EXE")
        self.tmp = self.scratch / "tmpdir"
        self.tmp.mkdir()

    def tree(self, label):
        c = self.scratch / label / "c"
        (c / "DOS" / "packages").mkdir(parents=True)
        for name, text in INDEXES.items():
            (c / name).write_bytes(text.encode("latin-1"))
        return c

    def env_for(self, c):
        return with_overrides(self.env, {"MOVRA_DRIVE_C": str(c), "PKGDIRS": PKGDIRS, "TMPDIR": str(self.tmp)})

    def test_both_builds_answer_alike(self):
        host_c, dos_c = self.tree("host"), self.tree("dos")
        before = datetime.date.today()
        host_out = ""
        for command in COMMANDS:
            proc = subprocess.run([str(HOST_KIT), *command.split(" ")], capture_output=True, cwd=str(host_c),
                                  env=self.env_for(host_c), timeout=120)
            self.assertEqual((proc.returncode, proc.stderr), (0, b""), command)
            host_out += proc.stdout.decode("latin-1")
        host_out += "DATE %s\n" % before.strftime("%Y%m%d")

        (dos_c / "RUN.BAT").write_bytes(
            ("@ECHO OFF\r\n" + "".join("K:\\REPOKIT.EXE %s\r\n" % c for c in COMMANDS + ["DATE"])).encode())
        env = with_overrides(self.env_for(dos_c), {"MOVRA_DRIVE_K": str(self.kit),
                                                   "MOVRA_DOS_ENV": "PKGDIRS", "MOVRA_DOS_TIMEOUT": "600"})
        proc = subprocess.run([str(DOS_BIN), "/c", "C:\\RUN.BAT"], capture_output=True, cwd=str(dos_c),
                              env=env, timeout=700)
        after = datetime.date.today()
        dos_out = proc.stdout.decode("latin-1")
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        if after != before:  # the day changed meanwhile
            host_out = host_out.replace(before.strftime("%Y%m%d"), after.strftime("%Y%m%d"))
        self.assertEqual(dos_out.splitlines(), host_out.splitlines())
        self.assertEqual(sorted(p.name for p in (dos_c / "DOS" / "packages").iterdir()), ["CORVANE.SEE", "OTHER.SEE"])
        for name in ("CORVANE.SEE", "OTHER.SEE"):
            self.assertEqual((dos_c / "DOS" / "packages" / name).read_bytes(),
                             (host_c / "DOS" / "packages" / name).read_bytes(), name)

        # What the host answered is what the index says (spot checks; the
        # unit tests hold the rest).
        lines = host_out.splitlines()
        offers = set(l for l in lines[:lines.index("END 0") + 1] if l.startswith("OFFER "))
        self.assertEqual(len(offers), 10000 + 9)
        digest = "%s..%s" % (HASH[:4], HASH[-2:])
        for offer in ("OFFER P01007|10.7~rc2|P01007.zip|1042|%s|package number 1007 ?[2J? with escapes|0" % digest,
                      "OFFER p01116|9.9|p01116.zip|1042|%s|a repeat|1" % digest):
            self.assertTrue(offer in offers, offer)
        self.assertIn("FIND p09999 1 99.99~rc0", lines)
        self.assertIn("FIND ALPHA 1 2", lines)
        self.assertIn("END -2", lines)
        self.assertIn("METER too long", lines)
        self.assertEqual(lines[-1], "DATE %s" % after.strftime("%Y%m%d"))


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""MOVRA.EXE in DOSBox when DOS runs short, beside build/movra on the host
for the same fault.

Memory: the test kit's EATMEM.EXE leaves a program only so many paragraphs
of conventional memory. One DOSBox run tries MOVRA.EXE at each amount from
below what DOS needs to load it to well above what its unpacker needs, each
in a DOSDIR of its own; a second run repeats the same command with all the
memory, which must bring every DOSDIR to the state of a clean run.

Disk space: DOSDIR lies on a small FAT image that the bridge mounts as a
drive (MOVRA_DOS_IMAGE_X), filled nearly to the top beforehand; the host
build runs on a tmpfs of the same kind (root only). mtools reads the image.
"""

import hashlib
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

from movra_e2e import (SYSTEM_PATH, MovraTestCase, foo_v1, package, tree, with_overrides)
from test_dos_program import DOS_BIN, DOS_DIR, HAVE_DOSBOX, dos_tree, make_stored_zip, same_text

PARAGRAPH = 16
KIT = ("MOVRA.EXE", "testkit/UNZIP.EXE", "testkit/EATMEM.EXE")
NOT_STARTED = "EATMEM: K:\\MOVRA.EXE did not start\n"
# The errorlevels a probe tells apart; any other shows as "other".
PROBED_CODES = tuple(range(12)) + (255,)


def load_paragraphs(exe):
    """What DOS needs to load an MZ program: its image, the least memory its
    header asks for beyond it, and the program segment prefix."""
    header = Path(exe).read_bytes()[:12]
    _, last, pages, _, header_paras, min_extra = struct.unpack("<6H", header)
    size = (pages - 1) * 512 + last if last else pages * 512
    return (size - header_paras * PARAGRAPH + PARAGRAPH - 1) // PARAGRAPH + min_extra + 16


def errorlevel_lines():
    """Batch lines that echo the errorlevel of the command before them."""
    lines = ["IF ERRORLEVEL %d IF NOT ERRORLEVEL %d ECHO @@RC %d" % (n, n + 1, n)
             for n in PROBED_CODES if n < 255]
    lines.append("IF ERRORLEVEL 255 ECHO @@RC 255")
    lines.append("IF ERRORLEVEL %d IF NOT ERRORLEVEL 255 ECHO @@RC other" % (PROBED_CODES[-2] + 1))
    return lines


@unittest.skipUnless(HAVE_DOSBOX, "dosbox is not installed")
class DosFaultCase(MovraTestCase):

    def setUp(self):
        super().setUp()
        self.kit = self.scratch / "kit"
        self.kit.mkdir()
        for name in KIT:
            if not (DOS_DIR / name).is_file():
                self.fail("%s is missing" % (DOS_DIR / name))
            shutil.copy(DOS_DIR / name, self.kit / Path(name).name)
        if not DOS_BIN.is_file():
            self.fail("%s is missing" % DOS_BIN)
        self.tmp = self.scratch / "tmpdir"
        self.tmp.mkdir()

    def dos_env(self, extra=None):
        env = with_overrides(self.env, {
            "MOVRA_DRIVE_K": str(self.kit), "TMPDIR": str(self.tmp), "PATH": SYSTEM_PATH,
            "MOVRA_DOS_PATH": "K:\\;Z:\\", "MOVRA_DOS_ENV": "COMSPEC", "COMSPEC": "Z:\\COMMAND.COM"})
        return with_overrides(env, extra)

    def movra_dos(self, *words, env=None, cwd=None):
        proc = subprocess.run([str(DOS_BIN), "/c", *words], capture_output=True,
                              cwd=str(cwd or self.work), env=self.dos_env(env), timeout=600)
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")

    def probe(self, steps, env=None):
        """Runs (label, DOSDIR, command line) steps in one DOSBox run; label ->
        (errorlevel, output)."""
        lines = ["@ECHO OFF"]
        for label, dosdir, line in steps:
            lines += ["SET DOSDIR=%s" % dosdir, "ECHO @@STEP %s" % label, line] + errorlevel_lines()
        (self.drive_c / "PROBE.BAT").write_bytes(("\r\n".join(lines) + "\r\n").encode("latin-1"))
        code, out, err = self.movra_dos("C:\\PROBE.BAT", env=env)
        self.assertEqual(code, 0, err)
        results, label, text = {}, None, ""
        for row in out.splitlines(keepends=True):
            if row.startswith("@@STEP "):
                label, text = row[len("@@STEP "):].strip(), ""
            elif row.startswith("@@RC "):
                value = row[len("@@RC "):].strip()
                results[label] = (int(value) if value != "other" else value, text)
            else:
                text += row
        self.assertEqual(sorted(results), sorted(label for label, _, _ in steps), out)
        return results


class MemoryTest(DosFaultCase):
    """Too little memory for MOVRA.EXE, its unpacker or a package script."""

    def amounts(self, above):
        """Paragraphs to leave: closely around what MOVRA.EXE needs to load,
        then by kilobytes up to `above` paragraphs more."""
        need = load_paragraphs(self.kit / "MOVRA.EXE")
        return list(range(need - 16, need + 160, 2)) + list(range(need + 160, need + above, 64))

    def host_unzip_that_cannot_start(self):
        """The host's unzip as a file that the system cannot start."""
        self.write_standin("unzip", "#!/nonexistent/interpreter\n")

    def test_too_little_for_movra_or_its_unpacker(self):
        make_stored_zip(self.repo / "foo.zip", foo_v1())
        amounts = self.amounts(64 * 64)
        steps = [("clean", "C:\\CLEAN", "K:\\MOVRA.EXE C:\\REPO\\FOO.ZIP")]
        for p in amounts:
            steps.append((str(p), "C:\\D%d" % p, "K:\\EATMEM.EXE %dP K:\\MOVRA.EXE C:\\REPO\\FOO.ZIP" % p))
        for _, dosdir, _ in steps:
            self.host(dosdir).mkdir()
        results = self.probe(steps)
        self.assertEqual(results["clean"], (0, "Unpacking....\nPackage installed.\n"))
        clean = tree(self.host("C:\\CLEAN"))
        clean_list = clean["PACKAGES/FOO.LST"]
        clean_lines = (self.host("C:\\CLEAN") / "PACKAGES" / "FOO.LST").read_bytes()
        lists = {p: (self.host("C:\\D%d" % p) / "PACKAGES" / "FOO.LST").read_bytes() for p in amounts
                 if (self.host("C:\\D%d" % p) / "PACKAGES" / "FOO.LST").exists()}
        outcomes = {}
        for p in amounts:
            code, out = results[str(p)]
            dosdir = self.host("C:\\D%d" % p)
            now = tree(dosdir)
            listed = now.get("PACKAGES/FOO.LST")
            with self.subTest(paragraphs=p, code=code, out=out):
                if code == 255:
                    kind = "refused"
                    self.assertEqual(out, NOT_STARTED)
                    self.assertEqual(now, {})
                elif code == 7:
                    # Ended where it stood, as by a kill: a temporary file
                    # of the store may be left for the next run to delete.
                    kind = "no memory"
                    self.assertIn(out, ("", "Unpacking....\n"))
                    now = {k: v for k, v in now.items() if not re.fullmatch(r"PACKAGES/[A-Z]\d{5}\.TMP", k)}
                elif (code, out) == (1, "Unpacking....\nUnpackaging failed for FOO.ZIP.\n"):
                    # It could not list, or not extract, or listed only in
                    # part: then nothing is extracted.
                    kind = "no unpacker"
                    self.assertIsNotNone(listed)
                    # Unfinished, and marked so for the next run.
                    self.assertEqual(now.get("PACKAGES/FOO.UNF", ("absent",))[:2],
                                     ("file", hashlib.sha1(b"").hexdigest()))
                    if listed[1] != clean_list[1]:
                        self.assertEqual([k for k in now if not k.startswith("PACKAGES")], [])
                elif (code, out) == (1, "Unpackaging failed for FOO.ZIP.\n"):
                    kind = "no list"
                    self.assertIsNone(listed)
                else:
                    kind = "installed"
                    self.assertEqual((code, out), results["clean"])
                    self.assertEqual(now, clean)
                outcomes.setdefault(kind, []).append(p)
                # Nothing half-written: a list holds the first lines of the
                # whole one, and only the package's own files are there
                # (and the mark of an install that did not reach its end).
                if listed is not None:
                    self.assertTrue(clean_lines.startswith(lists[p]), lists[p])
                self.assertLessEqual(set(now) - {"PACKAGES/FOO.UNF"}, set(clean))
        for kind in ("refused", "no unpacker", "installed"):
            self.assertIn(kind, outcomes, "no amount gave the outcome %r: %s" % (kind, outcomes))
        # DOS refuses below some amount, and from some amount on all works.
        self.assertLess(max(outcomes["refused"]), min(p for k, ps in outcomes.items() if k != "refused"
                                                      for p in ps))
        self.assertEqual(outcomes["installed"], amounts[amounts.index(outcomes["installed"][0]):])

        if "no memory" in outcomes:
            p = outcomes["no memory"][0]
            shutil.rmtree(self.host("C:\\D%d" % p))
            self.host("C:\\D%d" % p).mkdir()
            code, out, err = self.movra_dos("K:\\EATMEM.EXE", "%dP" % p, "K:\\MOVRA.EXE", "C:\\REPO\\FOO.ZIP",
                                            env={"DOSDIR": "C:\\D%d" % p})
            self.assertEqual((code, err), (7, "Insufficient memory.\n"), out)

        # The same command with all the memory makes every store whole.
        again = [(str(p), "C:\\D%d" % p, "K:\\MOVRA.EXE /F C:\\REPO\\FOO.ZIP")
                 for kind, ps in outcomes.items() if kind not in ("refused", "installed") for p in ps]
        for label, _ in self.probe(again).items():
            with self.subTest(again=label):
                self.assertEqual(tree(self.host("C:\\D%s" % label)), clean)

        # The host build, with an unzip that cannot start, fails alike.
        self.host_unzip_that_cannot_start()
        host_dosdir = self.host("C:\\HOST")
        host_dosdir.mkdir()
        result = self.run_movra("C:\\REPO\\FOO.ZIP", env={"DOSDIR": "C:\\HOST"})
        self.assertEqual((result.code, same_text(result.out)),
                         (1, "UNPACKING....\nUNPACKAGING FAILED FOR FOO.ZIP.\n"))
        self.assertEqual(os.path.getsize(host_dosdir / "packages" / "foo.lst"), 0)
        result = self.run_movra("/F", "C:\\REPO\\FOO.ZIP", env={"DOSDIR": "C:\\HOST", "PATH": SYSTEM_PATH})
        self.assertEqual(result.code, 0, result)
        self.assertEqual(dos_tree(host_dosdir), dos_tree(self.host("C:\\CLEAN")))

    def test_too_little_for_a_package_script(self):
        make_stored_zip(self.repo / "conf.zip", package("conf", "1.0", files={"bin/conf.com": "c"}, scripts={
            "install.bat": "@ECHO OFF\r\nECHO configuring conf\r\n"}))
        amounts = self.amounts(8 * 64)
        steps = [("install", "C:\\DOS", "K:\\MOVRA.EXE C:\\REPO\\CONF.ZIP")]
        steps += [(str(p), "C:\\DOS", "K:\\EATMEM.EXE %dP K:\\MOVRA.EXE /CONFIGURE CONF" % p) for p in amounts]
        results = self.probe(steps)
        ran = "Configuring....\nconfiguring conf\nConfiguration complete.\n"
        not_started = "Configuring....\nConfiguration unnecessary.\n"
        self.assertEqual(results["install"], (0, "Unpacking....\nConfiguring....\nconfiguring conf\n"
                                              "Package installed.\n"))
        installed = tree(self.dos)
        seen = set()
        for p in amounts:
            code, out = results[str(p)]
            with self.subTest(paragraphs=p, code=code, out=out):
                self.assertIn((code, out), [(255, NOT_STARTED), (7, ""), (7, "Configuring....\n"),
                                            (0, ran), (0, not_started)])
                seen.add(out)
        self.assertIn(not_started, seen)
        self.assertIn(ran, seen)
        self.assertEqual(tree(self.dos), installed)

        # The host build, with a COMSPEC that cannot start, says the same.
        self.add_package("zip", "conf", package("conf", "1.0", files={"bin/conf.com": "c"}, scripts={
            "install.bat": "@ECHO OFF\r\nECHO configuring conf\r\n"}), folder=self.drive_c / "HOSTREPO")
        self.host("C:\\HOSTDOS").mkdir()
        self.assertEqual(self.run_movra("C:\\HOSTREPO\\conf.zip", env={"DOSDIR": "C:\\HOSTDOS"}).code, 0)
        result = self.run_movra("/CONFIGURE", "conf", env={"DOSDIR": "C:\\HOSTDOS",
                                                           "COMSPEC": "C:\\NOSUCH\\COMMAND.COM"})
        self.assertEqual((result.code, result.out), (0, not_started))


HAVE_MTOOLS = shutil.which("mcopy") is not None and shutil.which("mkfs.fat", path=SYSTEM_PATH + ":/sbin:/usr/sbin") is not None
IMAGE_KB = 360
FREE_KB = 96
BIG = os.urandom(160 * 1024 + 333)
BIG_PACKAGE = package("big", "1.0", files={"bin/big.com": "small", "data/big.dat": BIG},
                      scripts={"remove.bat": "@ECHO OFF\r\n"})
FAILED = "Unpacking....\nUnpackaging failed for big.zip.\n"
CANARY = {"CANARY/KEEP.TXT": b"do not touch\r\n", "CANARY/SUB/DEEP.TXT": b"nor this\r\n"}


def mtools(*words, check=True):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")
    done = subprocess.run(list(words), capture_output=True, env=env)
    if check and done.returncode != 0:
        raise AssertionError("%s: %s" % (" ".join(words), done.stderr.decode()))
    return done.stdout.decode("latin-1")


@unittest.skipUnless(HAVE_MTOOLS, "mtools or dosfstools are not installed")
class DiskFullTest(DosFaultCase):
    """DOSDIR E:\\DOS on a drive that fills up during an install: the
    content's big file does not fit. The list and the metadata do."""

    def make_drive(self, image):
        """A FAT image with DOS, a canary beside it and a filler that leaves
        FREE_KB free; the filler's name."""
        subprocess.run([shutil.which("mkfs.fat", path=SYSTEM_PATH + ":/sbin:/usr/sbin"), "-C", str(image),
                        str(IMAGE_KB)], check=True, capture_output=True)
        for folder in ("DOS", "CANARY", "CANARY/SUB"):
            mtools("mmd", "-i", str(image), "::/" + folder)
        for path, data in CANARY.items():
            local = self.scratch / "canary-file"
            local.write_bytes(data)
            mtools("mcopy", "-i", str(image), str(local), "::/" + path)
        filler = self.scratch / "FILLER.BIN"
        filler.write_bytes(b"\0" * (self.free_bytes(image) - FREE_KB * 1024))
        mtools("mcopy", "-i", str(image), str(filler), "::/FILLER.BIN")
        return "FILLER.BIN"

    def free_bytes(self, image):
        last = mtools("mdir", "-i", str(image), "::/").strip().splitlines()[-1]
        return int(last.split("bytes free")[0].replace(" ", "").replace(",", ""))

    def image_tree(self, image):
        """The image's files as dos_tree gives them, read out with mtools."""
        out = self.scratch / ("read-%d" % len(list(self.scratch.glob("read-*"))))
        out.mkdir()
        mtools("mcopy", "-s", "-n", "-i", str(image), "::/*", str(out))
        return dos_tree(out)

    def assertWholeFileSystem(self, image, cut=None):
        """fsck.fat finds nothing wrong; but for DOSBox 0.74's own slip on
        the file `cut` whose write filled the disk: it records one byte
        more than it wrote."""
        done = subprocess.run([shutil.which("fsck.fat", path=SYSTEM_PATH + ":/sbin:/usr/sbin"), "-n",
                               str(image)], capture_output=True, text=True)
        report = done.stdout + done.stderr
        found = re.findall(r"^/(\S+)\n  File size is (\d+) bytes, cluster chain length is (\d+) bytes\.\n"
                           r"  Truncating file to \d+ bytes\.$", report, re.M)
        slips = [(path, int(size) - int(chain)) for path, size, chain in found]
        self.assertIn(slips, ([], [(cut, 1)]), report)
        self.assertEqual(done.returncode, 1 if slips else 0, report)
        self.assertEqual(len(re.findall(r"^  ", report, re.M)), 2 * len(slips), report)

    def test_drive_fills_during_an_install(self):
        make_stored_zip(self.repo / "big.zip", BIG_PACKAGE)
        image = self.scratch / "e.img"
        filler = self.make_drive(image)
        before = self.image_tree(image)
        env = {"MOVRA_DOS_IMAGE_E": str(image), "DOSDIR": "E:\\DOS"}
        code, out, err = self.movra_dos("K:\\MOVRA.EXE", "C:\\REPO\\BIG.ZIP", env=env)
        self.assertEqual((code, same_text(out), err), (1, same_text(FAILED), ""))
        self.assertWholeFileSystem(image, cut="DOS/DATA/BIG.DAT")
        failed = self.image_tree(image)
        # Nothing outside DOSDIR changed; the list is whole, so that the
        # next run knows every file the archive may have left.
        self.assertEqual({k: v for k, v in failed.items() if not k.startswith("DOS/")},
                         {k: v for k, v in before.items() if not k.startswith("DOS/")})
        listed = failed["DOS/PACKAGES/BIG.LST"].decode().split()
        self.assertIn("data/big.dat", listed)
        self.assertNotEqual(failed.get("DOS/DATA/BIG.DAT"), before.get("DOS/DATA/BIG.DAT", "absent"))

        # Space freed, the same command brings the package whole.
        mtools("mdel", "-i", str(image), "::/" + filler)
        code, again, err = self.movra_dos("K:\\MOVRA.EXE", "/F", "C:\\REPO\\BIG.ZIP", env=env)
        self.assertEqual((code, err), (0, ""), again)
        self.assertWholeFileSystem(image)
        whole = self.image_tree(image)
        # dos_tree reads files without their carriage returns.
        self.assertEqual(whole["DOS/DATA/BIG.DAT"], hashlib.sha1(BIG.replace(b"\r", b"")).hexdigest())
        self.assertEqual({k: v for k, v in whole.items() if k.startswith("CANARY")},
                         {k: v for k, v in before.items() if k.startswith("CANARY")})
        code, removed, err = self.movra_dos("K:\\MOVRA.EXE", "/F", "/REMOVE", "BIG", env=env)
        self.assertEqual((code, removed, err), (0, "", ""))
        self.assertEqual(sorted(k for k in self.image_tree(image) if k.startswith("DOS/")),
                         ["DOS/PACKAGES"])

        # The host build on a drive as small does the same.
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        drive_e = self.scratch / "e"
        drive_e.mkdir()
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % IMAGE_KB, "tmpfs", str(drive_e)],
                              capture_output=True)
        if done.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here: %s" % done.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", "-l", str(drive_e)], capture_output=True)
        (drive_e / "DOS").mkdir()
        for path, data in CANARY.items():
            (drive_e / path).parent.mkdir(parents=True, exist_ok=True)
            (drive_e / path).write_bytes(data)
        host_filler = drive_e / filler
        host_filler.write_bytes(b"\0" * (shutil.disk_usage(drive_e).free - FREE_KB * 1024))
        host_env = {"MOVRA_DRIVE_E": str(drive_e), "DOSDIR": "E:\\DOS"}
        result = self.run_movra("C:\\REPO\\big.zip", env=host_env)
        self.assertEqual((result.code, same_text(result.out)), (1, same_text(out)), result)
        self.assertEqual(dos_tree(drive_e / "CANARY"), {k[len("CANARY/"):]: v for k, v in before.items()
                                                       if k.startswith("CANARY/")})
        self.assertIn("data/big.dat", (drive_e / "DOS" / "packages" / "big.lst").read_text().split())
        host_filler.unlink()
        result = self.run_movra("/F", "C:\\REPO\\big.zip", env=host_env)
        self.assertEqual((result.code, same_text(result.out)), (0, same_text(again)), result)
        self.assertEqual({k: v for k, v in dos_tree(drive_e).items() if k.startswith("DOS/")},
                         {k: v for k, v in whole.items() if k.startswith("DOS/")})


if __name__ == "__main__":
    unittest.main(verbosity=2)

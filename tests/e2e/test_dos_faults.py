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
                    # It could not list, or listed and could not extract.
                    kind = "no unpacker"
                    self.assertIsNotNone(listed)
                elif (code, out) == (1, "Unpackaging failed for FOO.ZIP.\n"):
                    kind = "no list"
                    self.assertIsNone(listed)
                else:
                    kind = "installed"
                    self.assertEqual((code, out), results["clean"])
                    self.assertEqual(now, clean)
                outcomes.setdefault(kind, []).append(p)
                # Nothing half-written: a list is empty or whole, and only
                # the package's own files are there.
                if listed is not None:
                    self.assertIn(listed[1], (clean_list[1], clean["PACKAGES/MOVRA.LCK"][1]))
                self.assertLessEqual(set(now), set(clean))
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


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""Installs that did not reach their end: a failure after the file list was
written (no unpacker, a content step that fails) or an interruption at a
question leaves the package marked unfinished, DOSDIR\\packages\\NAME.UNF.
The same command again installs it afresh, with its needs and its
configuration; no other package's need counts it as met and /CHECK says
that its dependencies are not met; /REMOVE takes it away, its mark last,
running its removal script only where its configuration had begun. A store
without marks, as older MOVRAs leave one, upgrades as before. MOVRA.EXE in
DOSBox marks alike, and either build finishes what the other left."""

import os
import select
import shutil
import signal
import subprocess
import time
import unittest
import zipfile
from pathlib import Path

from movra_e2e import (MOVRA_BIN, MovraTestCase, _as_bytes, ask_needs, ask_version, find_nocase, package,
                       tree)
import test_dos_program
from test_dos_limits import NEEDS_DEPTH_MAX
from test_dos_program import DOS_DIR, HAVE_DOSBOX, dos_tree, make_stored_zip, same_text

INSTALLED = "Unpacking....\nPackage installed.\n"
CONFIGURED = "Unpacking....\nConfiguring....\nPackage installed.\n"
NOT_MET = "Dependencies aren't met.\n"
NO_UNPACKER = "Archiver not in path.\nArchiver not in path.\nUnpacking....\nArchiver not in path.\n"


def foo(needs="bar"):
    """FOO needs BAR; its configuration leaves FOO.CFG, its removal script
    says that it runs."""
    scripts = {"install.bat": "@ECHO OFF\r\nECHO configured > %DOSDIR%\\FOO.CFG\r\n",
               "remove.bat": "@ECHO OFF\r\nECHO removing foo\r\n"}
    if needs:
        scripts["depends.txt"] = needs + "\r\n"
    return package("foo", files={"bin/foo.com": "foo", "doc/foo.txt": "doc " * 100}, scripts=scripts)


BAR = package("bar", files={"lib/bar.lib": "bar"})


class UnfinishedInstallTest(MovraTestCase):

    def setUp(self):
        super().setUp()
        self.env["PKGDIRS"] = "C:\\REPO"
        self.store = self.dos / "packages"

    def records(self, name="foo"):
        """Which of its records the store holds for `name`."""
        found = []
        for record, suffix in (("list", ".lst"), ("mark", ".unf"), ("folder", "")):
            if find_nocase(self.store, name + suffix) is not None:
                found.append(record)
        return found

    def fail_content_step(self):
        """The content step cannot write bin\\foo.com: a folder that is not
        empty stands there. Returns the obstacle."""
        obstacle = self.dos / "bin" / "foo.com"
        (obstacle / "in the way").mkdir(parents=True)
        return obstacle

    def test_a_failed_install_is_taken_afresh(self):
        cases = [
            # kind, failure, keys of the failing run, its output
            ("zip", "no unpacker", "", NO_UNPACKER),
            ("7z", "content step", "y", ask_needs("bar", "y") + INSTALLED +
             "Unpacking....\nUnpackaging failed for foo.7z.\n"),
        ]
        for kind, failure, keys, failed in cases:
            with self.subTest(kind=kind, failure=failure):
                shutil.rmtree(self.dos)
                self.dos.mkdir()
                self.add_package(kind, "foo", foo())
                self.add_package("zip", "bar", BAR)
                env, obstacle = {}, None
                if failure == "no unpacker":
                    env["PATH"] = str(self.bin)
                else:
                    obstacle = self.fail_content_step()
                self.assertRun(self.run_movra("foo." + kind, stdin=keys, cwd=self.repo, env=env), 1, failed)
                self.assertEqual(self.records(), ["list", "mark", "folder"])
                if obstacle:
                    shutil.rmtree(obstacle)
                # Afresh: every member, the needs (asked again where they are
                # still missing) and the configuration.
                result = self.run_movra("foo." + kind, stdin="y", cwd=self.repo)
                asked = ask_needs("bar", "y") + INSTALLED if failure == "no unpacker" else ""
                self.assertRun(result, 0, asked + CONFIGURED)
                self.assertEqual(self.records(), ["list", "folder"])
                self.assertEqual((self.dos / "FOO.CFG").read_text(), "configured\n")
                self.assertEqual((self.dos / "bin" / "foo.com").read_text(), "foo")
                self.assertRun(self.run_movra("/CHECK", "foo"), 0,
                               "Dependencies met or there aren't dependencies.\n")

    def interrupt_at_question(self, args, sig):
        """Runs build/movra in a process group of its own with its keys on a
        pipe and sends the group `sig` once it asks; returns its exit code
        and output."""
        proc = subprocess.Popen([str(MOVRA_BIN), *args], cwd=str(self.repo), env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        output = b""
        deadline = time.time() + 30
        try:
            while b"(Y/N)? " not in output:
                self.assertLess(time.time(), deadline, output)
                self.assertIsNone(proc.poll(), output)
                if select.select([proc.stdout], [], [], 0.5)[0]:
                    output += os.read(proc.stdout.fileno(), 4096)
            time.sleep(0.2)  # the question waits for its key by now
            os.killpg(proc.pid, sig)
            code = proc.wait(30)
            output += proc.stdout.read()
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdin.close()
            proc.stdout.close()
        return code, output.decode("latin-1")

    def test_interrupted_at_a_dependency_question(self):
        # Ctrl-C, or the terminal closed, while the need is asked about.
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig):
                shutil.rmtree(self.dos)
                self.dos.mkdir()
                self.add_package("zip", "foo", foo())
                self.add_package("zip", "bar", BAR)
                code, out = self.interrupt_at_question(("foo.zip",), sig)
                self.assertEqual((code, out), (128 + sig, 'This package needs "bar" installed\n'
                                                          'Install (Y/N)? \n'))
                self.assertEqual(self.records(), ["list", "mark", "folder"])
                # Listed, so that it can be seen and removed; not whole.
                self.assertRun(self.run_movra("/DISPLAY", "*"), 0, "foo\n")
                self.assertRun(self.run_movra("/CHECK", "foo"), 1, NOT_MET)
                self.assertRun(self.run_movra("foo.zip", stdin="y", cwd=self.repo), 0,
                               ask_needs("bar", "y") + INSTALLED + CONFIGURED)
                self.assertEqual((self.dos / "FOO.CFG").read_text(), "configured\n")
                self.assertEqual(self.records(), ["list", "folder"])

    def test_an_unfinished_package_meets_no_need(self):
        self.add_package("zip", "foo", foo(needs=None))
        self.add_package("zip", "baz", package("baz", files={"bin/baz.com": "baz"},
                                               scripts={"depends.txt": "foo\r\n"}))
        obstacle = self.fail_content_step()
        self.assertRun(self.run_movra("foo.zip", cwd=self.repo), 1,
                       "Unpacking....\nUnpackaging failed for foo.zip.\n")
        shutil.rmtree(obstacle)
        # Its script folder is there; the need is asked about all the same,
        # as for a package not there at all.
        self.assertRun(self.run_movra("baz.zip", stdin="n", cwd=self.repo), 1, ask_needs("foo", "n"))
        self.assertRun(self.run_movra("/CHECK", "foo"), 1, NOT_MET)
        # Answered yes, it is installed afresh, configuration and all.
        self.assertRun(self.run_movra("baz.zip", stdin="y", cwd=self.repo), 0,
                       ask_needs("foo", "y") + CONFIGURED + INSTALLED)
        self.assertEqual((self.dos / "FOO.CFG").read_text(), "configured\n")
        self.assertRun(self.run_movra("/CHECK", "*"), 0, "Dependencies met or there aren't dependencies.\n" * 2)

    def test_needs_that_lead_back_to_an_install_in_progress(self):
        # P01 needs P02 ... P33 needs P01, the deepest chain of needs there
        # may be: unfinished while the chain is installed, P01 meets the
        # last need all the same.
        count = NEEDS_DEPTH_MAX + 1
        for i in range(1, count + 1):
            self.add_package("zip", "p%02d" % i, package("p%02d" % i, files={"bin/p%02d.com" % i: "p"},
                                                         scripts={"depends.txt": "p%02d\r\n" % (i % count + 1)}))
        result = self.run_movra("p01.zip", stdin="y" * count, cwd=self.repo)
        self.assertRun(result, 0, "".join(ask_needs("p%02d" % i, "y") for i in range(2, count + 1)) +
                       INSTALLED * count)
        self.assertEqual([p for p in tree(self.store) if p.endswith(".UNF")], [])

    def test_removal_of_an_unfinished_package(self):
        def failed_content():
            obstacle = self.fail_content_step()
            self.assertEqual(self.run_movra("foo.zip", stdin="y", cwd=self.repo).code, 1)
            shutil.rmtree(obstacle)

        def installed(mark_text):
            def setup():
                self.assertEqual(self.run_movra("foo.zip", stdin="y", cwd=self.repo).code, 0)
                (self.store / "foo.UNF").write_text(mark_text)
            return setup

        def no_folder(listed):
            # An upgrade or an extract-only install extracts everything in
            # one step: the content may come before the script folder.
            def setup():
                self.store.mkdir()
                if listed:
                    (self.dos / "bin").mkdir()
                    (self.dos / "bin" / "foo.com").write_text("foo")
                    (self.store / "foo.lst").write_text("bin/\nbin/foo.com\n")
                (self.store / "foo.UNF").write_text("")
            return setup

        cases = [
            # state, setup, the removal's output
            ("failed in the content step", failed_content, ""),
            ("killed before its configuration", installed(""), ""),
            ("killed in its configuration", installed("configured\r\n"), "removing foo\n"),
            ("killed before its script folder came", no_folder(True), ""),
            ("killed right after its mark was made", no_folder(False), ""),
        ]
        for state, setup, out in cases:
            with self.subTest(state=state):
                shutil.rmtree(self.dos)
                self.dos.mkdir()
                self.add_package("zip", "foo", foo())
                self.add_package("zip", "bar", BAR)
                setup()
                self.assertIn("mark", self.records())
                self.assertRun(self.run_movra("/F", "/REMOVE", "foo"), 0, out)
                self.assertEqual(self.records(), [])
                left = set(self.installed_files()) & set(foo())
                self.assertEqual(left, set())

    def test_a_store_without_marks_reads_as_before(self):
        # Installed whole: the next version upgrades.
        self.add_package("zip", "foo", foo(needs=None))
        self.assertRun(self.run_movra("foo.zip", cwd=self.repo), 0, CONFIGURED)
        self.add_package("zip", "foo", package("foo", "2.0", files={"bin/foo.com": "foo 2"}))
        self.assertRun(self.run_movra("foo.zip", stdin="y", cwd=self.repo), 0,
                       ask_version("1.0", "2.0", "y") + "Upgrading....\nremoving foo\nPackage extracted\n")
        self.assertEqual(self.records(), ["list", "folder"])
        # An older MOVRA's failed install left an empty list and no mark:
        # that is installed, and the next install upgrades over it, with no
        # configuration.
        shutil.rmtree(self.dos)
        self.store.mkdir(parents=True)
        (self.store / "foo.lst").write_text("")
        self.add_package("zip", "foo", foo(needs=None))
        self.assertRun(self.run_movra("foo.zip", cwd=self.repo), 0,
                       "Couldn't get version of installed foo.\nUpgrading....\nPackage extracted\n")
        self.assertFalse((self.dos / "FOO.CFG").exists())
        self.assertEqual(self.records(), ["list", "folder"])


def mixed_zip(archive, members, deflated):
    """A ZIP archive of stored members, with their folders, but for those
    named in `deflated`, which the DOS test kit's UNZIP cannot extract."""
    archive = Path(archive)
    archive.parent.mkdir(parents=True, exist_ok=True)
    folders = {"/".join(p.split("/")[:i]) + "/" for p in members for i in range(1, p.count("/") + 1)}
    with zipfile.ZipFile(archive, "w") as z:
        for path in sorted(folders) + sorted(members):
            info = zipfile.ZipInfo(path, date_time=(2024, 5, 1, 12, 0, 0))
            info.external_attr = ((0o40755 << 16) | 0x10) if path in folders else 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED if path in deflated else zipfile.ZIP_STORED
            z.writestr(info, b"" if path in folders else _as_bytes(members[path]))
    return archive


def without_list(dos):
    """A DOS tree without FOO's file list, and the list's lines in order:
    archives made by other tools list their members in other orders."""
    dos = dict(dos)
    return dos, sorted(dos.pop("PACKAGES/FOO.LST").split())


DOS_FOO = package("foo", files={"bin/foo.com": "foo", "doc/foo.txt": "doc " * 100}, scripts={
    "install.bat": "@ECHO OFF\r\nECHO configuring foo\r\nECHO done > %DOSDIR%\\FOO.CFG\r\n",
    "depends.txt": "bar\r\n"})


@unittest.skipUnless(HAVE_DOSBOX, "dosbox is not installed")
class DosUnfinishedTest(MovraTestCase):
    """The host build and MOVRA.EXE in DOSBox, the one finishing what the
    other left unfinished, beside the host build alone."""

    # The runs of the differential test (its tests are not this file's).
    base_env = test_dos_program.DosProgramTest.base_env
    host_run = test_dos_program.DosProgramTest.host_run
    dos_run = test_dos_program.DosProgramTest.dos_run
    movra = test_dos_program.DosProgramTest.movra

    def setUp(self):
        super().setUp()
        self.kit = self.scratch / "kit"
        self.kit.mkdir()
        for name in ("MOVRA.EXE", "testkit/UNZIP.EXE"):
            self.assertTrue((DOS_DIR / name).is_file(), DOS_DIR / name)
            shutil.copy(DOS_DIR / name, self.kit / Path(name).name)
        self.tmp = self.scratch / "tmpdir"
        self.tmp.mkdir()

    def tree_with(self, label, archive_maker):
        c = self.scratch / label / "c"
        for folder in ("DOS", "TMP", "WORK", "REPO"):
            (c / folder).mkdir(parents=True)
        archive_maker(c / "REPO" / "foo.zip", DOS_FOO)
        make_stored_zip(c / "REPO" / "bar.zip", BAR)
        return c

    def test_either_build_finishes_what_the_other_left(self):
        no_unzip = {"PATH": str(self.bin)}
        clean = self.tree_with("clean", make_stored_zip)
        done = self.host_run(clean, ("foo.zip",), "y", {}, "REPO")
        self.assertEqual(done[0], 0, done)

        # Left by the host build (no unpacker), finished by MOVRA.EXE, beside
        # the host build finishing it.
        results = {}
        for finisher in ("host", "DOS"):
            c = self.tree_with("host-" + finisher, make_stored_zip)
            failed = self.host_run(c, ("foo.zip",), "", no_unzip, "REPO")
            self.assertEqual((failed[0], failed[1]), (1, NO_UNPACKER), failed)
            self.assertIn("PACKAGES/FOO.UNF", dos_tree(c / "DOS"))
            run = self.host_run if finisher == "host" else self.dos_run
            results[finisher] = run(c, ("foo.zip",), "y", {}, "REPO"), dos_tree(c / "DOS")
        (host, host_tree), (dos, dos_tree_) = results["host"], results["DOS"]
        self.assertEqual(dos[2], "", "bridge complained: %s" % dos[2])
        self.assertEqual((dos[0], same_text(dos[1])), (host[0], same_text(host[1])))
        self.assertEqual(same_text(host[1]), same_text(ask_needs("bar", "y") + INSTALLED +
                                                       "Unpacking....\nConfiguring....\nconfiguring foo\n"
                                                       "Package installed.\n"))
        self.assertEqual(dos_tree_, host_tree)
        self.assertEqual(host_tree, dos_tree(clean / "DOS"))

        # Left by MOVRA.EXE (its UNZIP cannot extract a compressed member),
        # finished by the host build as a clean install would have it.
        c = self.tree_with("dos-host", lambda path, members: mixed_zip(path, members, {"doc/foo.txt"}))
        failed = self.dos_run(c, ("foo.zip",), "y", {}, "REPO")
        self.assertEqual((failed[0], same_text(failed[1])),
                         (1, same_text(ask_needs("bar", "y") + INSTALLED +
                                       "Unpacking....\nUnpackaging failed for foo.zip.\n")), failed)
        self.assertEqual(dos_tree(c / "DOS").get("PACKAGES/FOO.UNF"), b"")
        finished = self.host_run(c, ("foo.zip",), "y", {}, "REPO")
        self.assertEqual((finished[0], same_text(finished[1])),
                         (0, same_text("Unpacking....\nConfiguring....\nconfiguring foo\nPackage installed.\n")),
                         finished)
        self.assertEqual(without_list(dos_tree(c / "DOS")), without_list(dos_tree(clean / "DOS")))


if __name__ == "__main__":
    unittest.main()

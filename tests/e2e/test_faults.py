"""Failing platform calls and failing outside programs.

FaultInjectionTest runs install, upgrade and removal scenarios with
build/movra_faulty, whose N-th platform call fails (MOVRA_FAULT_AT=N), for
N = 1, 2, ... until a run no longer reaches N. After each run: an exit code
the program may give, no sanitizer report, nothing written or deleted
outside DOSDIR and TEMP, no temporary file left in the current directory,
only member names in a file list, only members' contents in DOSDIR, the
output ending with what the exit code says (no message lost), no file of a
removed package left unrecorded and unreported, and a store from which the
same command, run again without a fault, reaches the state of a clean run
(but for files no list records any more, which it cannot know of).

The other classes stand in for the outside programs: unpackers that are
killed or fail with each status class (a missing one: test_hostile),
downloaders that fail, leave part of a file or hang, scripts that cannot
start, files that cannot be removed, a DOSDIR where the store cannot be made
and a disk that fills up.
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import unittest
from unittest import mock

import movra_e2e
from movra_e2e import (MovraTestCase, find_nocase, make_archive, package, tree)

FAULTY = movra_e2e.MOVRA_BIN.parent / "movra_faulty"
INSTALLED = "Unpacking....\nPackage installed.\n"
NO_DOWNLOAD = "Could not download package from internet.\n"


def foo_v1():
    return movra_e2e.foo_v1({
        "install.bat": "@ECHO OFF\r\nECHO configured foo\r\n",
        "depends.txt": "&BAR\r\n",
    })


def foo_v2():
    return movra_e2e.foo_v2({"upgraded.bat": "@ECHO OFF\r\nECHO upgraded foo\r\n"})


def member_names(members):
    """Every member path and its parent folders, with and without the
    trailing slash a listing gives folders."""
    names = set()
    for path in members:
        parts = path.split("/")
        for i in range(1, len(parts) + 1):
            names.add("/".join(parts[:i]))
            if i < len(parts):
                names.add("/".join(parts[:i]) + "/")
    return names


def files_of(dos_tree):
    """Regular files of a tree: relative path -> (sha1, mode)."""
    return {k: v for k, v in dos_tree.items() if isinstance(v, tuple) and v[0] == "file"}


class FaultInjectionTest(MovraTestCase):
    # Past this many fault points a scenario tries every 2nd N only, to keep
    # the whole test near a minute.
    EVERY_N_UP_TO = 150

    def setUp(self):
        super().setUp()
        if not FAULTY.is_file():
            self.skipTest("no %s (built with the tests)" % FAULTY)
        self.report = self.scratch / "fault-report"
        self.start = self.scratch / "start"
        self.removing = False
        self.old_only = {}
        self.orphans = set()

    def run_faulty(self, n, args, stdin=None, trace=False):
        """One run of the faulty program from the current directory C:\\REPO;
        returns the result, the number of fault points passed and whether
        the N-th was reached."""
        if self.report.exists():
            self.report.unlink()
        env = {"MOVRA_FAULT_AT": str(n), "MOVRA_FAULT_REPORT": str(self.report)}
        if trace:
            env["MOVRA_FAULT_TRACE"] = "1"
        with mock.patch.object(movra_e2e, "MOVRA_BIN", FAULTY):
            result = self.run_movra(*args, stdin=stdin, cwd=self.repo, env=env)
        self.assertTrue(self.report.exists(), "no fault report (crashed?)\n%r" % result)
        words = self.report.read_text().split()
        return result, int(words[1]), words[3] == "1"

    def failing_call(self, n, args, stdin):
        """The functions on the stack of the N-th platform call, innermost
        first, from the start state."""
        self.restore_start()
        result, _, _ = self.run_faulty(n, args, stdin, trace=True)
        frames = []
        for line in result.err.splitlines():
            line = line.strip()
            if line.startswith("#") and " in " in line:
                frames.append(line.split(" in ", 1)[1].split("(")[0].split(" ")[0])
        # Past the stack printer and the counter itself.
        return frames[2:]

    def restore_start(self):
        shutil.rmtree(self.dos)
        shutil.copytree(self.start, self.dos, symlinks=True)

    def outside(self):
        """Drive C: and the scratch folder without DOSDIR and TEMP."""
        skip = ("c/DOS", "c/TMP", "log", "start", "fault-report")
        return {k: v for k, v in tree(self.scratch).items()
                if not any(k == s or k.startswith(s + "/") for s in skip)}

    def scenario(self, kind, setup_versions, command, stdin, codes, finals, recovery,
                 recovery_codes):
        """Runs command from the state setup_versions() made with every fault
        point failing in turn. codes: the exit codes allowed; finals: for each
        code, the texts the output may end with. Then recovery runs without
        a fault: it must succeed and reach the state of a clean run of
        recovery from the start state, and take the upgrade road exactly
        when the faulty run left a file list not marked unfinished."""
        archives = {}
        for version, members in (("1", foo_v1()), ("2", foo_v2())):
            archives[version] = make_archive(kind, self.scratch / ("v" + version) / ("foo." + kind),
                                             members), members
        setup_versions(archives)
        shutil.copytree(self.dos, self.start, symlinks=True)

        # The clean outcome of the recovery command.
        clean = self.run_movra(*recovery, cwd=self.repo)
        self.assertIn(clean.code, recovery_codes, clean)
        wanted = files_of(tree(self.dos))

        names = set()
        contents = set()
        for archive, members in archives.values():
            names |= member_names(members)
            if kind == "7z":
                # A listing whose conversion failed stays as 7za printed it.
                listing = subprocess.run(["7za", "l", str(archive)], capture_output=True).stdout
                names |= set(listing.decode("latin-1").splitlines())
            contents |= {(path, tree_digest(content)) for path, content in members.items()}
        before = self.outside()

        n, runs = 1, 0
        while True:
            self.restore_start()
            result, passed, reached = self.run_faulty(n, command, stdin)
            where = "%s with platform call %d failing:\n%r" % (" ".join(command), n, result)
            runs += 1
            if not reached:
                self.assertEqual(result.code, 0, where)
                break

            self.assertIn(result.code, codes, where)
            self.assertTrue(result.out.endswith(finals[result.code]),
                            "output does not end as code %d says; %s" % (result.code, where))
            self.check_records(n, command, stdin, result, where)
            left_over = {k: v for k, v in self.outside().items() if before.get(k) != v}
            if left_over and set(before) <= set(self.outside()):
                # A temporary file stays only when deleting it was the call
                # that failed.
                frames = self.failing_call(n, command, stdin)
                self.assertEqual(frames[:2], ["dos_unlink", "convert_7z_listing"],
                                 "left %s; %s" % (sorted(left_over), where))
                # Both runs left theirs.
                for k, v in self.outside().items():
                    if k not in before and k.startswith("c/REPO/") and v[0] == "file":
                        (self.scratch / k).unlink()
            self.assertEqual(self.outside(), before, "changed outside DOSDIR; " + where)

            lst = find_nocase(self.dos / "packages", "foo.lst")
            if lst is not None:
                for line in lst.read_bytes().decode("latin-1").splitlines():
                    line = line.rstrip("\r")
                    if not line.startswith(("Listing archive: ", "Path = ")):
                        self.assertIn(line, names, "stray line in the file list; " + where)
            for path, (_, digest, _) in files_of(tree(self.dos)).items():
                if not (path.startswith("packages/") and path.endswith((".lst", ".UNF"))):
                    self.assertIn((path, digest), contents, "stray content in %s; %s" % (path, where))

            mark = find_nocase(self.dos / "packages", "foo.unf")
            again = self.run_movra(*recovery, cwd=self.repo)
            self.assertIn(again.code, recovery_codes, "recovery: %r\nafter %s" % (again, where))
            if recovery[-1].startswith("foo."):
                # A file list means installed, unless the install that made
                # it was left unfinished: the next install upgrades, or
                # installs afresh.
                self.assertEqual("Upgrading....\n" in again.out, lst is not None and mark is None,
                                 "recovery: %r\nafter %s" % (again, where))
            self.check_recovered(files_of(tree(self.dos)), wanted, where)
            n += 1 if n < self.EVERY_N_UP_TO else 2
        self.assertGreater(runs, 20, "%s passed hardly any fault point" % " ".join(command))
        print("\n%s (%s): %d fault points, %d failed in turn" % (" ".join(command), kind, passed,
                                                                  runs - 1), file=sys.stderr)

    # Failing calls after which a removal may leave a file behind unrecorded
    # without saying so: a containment query that fails as "outside", and
    # attributes that fail and so read as a folder's.
    SILENT_LEFTOVERS = {("dos_within", "next_entry"), ("dos_get_attributes", "remove_listed")}

    def check_records(self, n, command, stdin, result, where):
        """After a faulty removal, a file of the package that stays is still
        named by a file list, or the removal said that files stayed."""
        if not self.removing:
            return
        self.orphans = self.unrecorded(foo_v1())
        if self.orphans and result.code != 8:
            frames = tuple(self.failing_call(n, command, stdin)[:2])
            self.assertIn(frames, self.SILENT_LEFTOVERS, "left %s unrecorded and unreported "
                          "(failing call in %s); %s" % (sorted(self.orphans), frames, where))

    def check_recovered(self, got, wanted, where):
        """The recovery reaches the clean state, but for what no list records
        any more: files of the old version an upgrade could not remove, files
        a removal left unrecorded."""
        extra = {path: digest for path, (_, digest, _) in got.items() if path not in wanted}
        if self.removing:
            # A list the faulty run could not open stays and still records
            # its files (the next install of the package upgrades over them).
            recorded = self.recorded()
            kept = {p for p in extra if p in recorded or
                    (p.startswith("packages/") and p.endswith(".lst"))}
            self.assertLessEqual(set(extra) - kept, self.orphans, "not recovered after " + where)
        else:
            self.assertLessEqual(set(extra.items()), set(self.old_only.items()),
                                 "not recovered after " + where)
        self.assertEqual({k: v for k, v in got.items() if k in wanted}, wanted,
                         "not recovered after " + where)

    def recorded(self):
        """Every name in the file lists of the store."""
        listed = set()
        store = self.dos / "packages"
        for lst in (store.iterdir() if store.is_dir() else ()):
            if lst.name.lower().endswith(".lst"):
                listed |= {line.rstrip("\r").rstrip("/")
                           for line in lst.read_text("latin-1").splitlines()}
        return listed

    def unrecorded(self, members):
        """The package's files on disk that no file list names any more."""
        listed = self.recorded()
        on_disk = {p for p in files_of(tree(self.dos)) if p in members}
        return {p for p in on_disk if p not in listed and not p.startswith("packages/")}

    def put_version(self, archives, version):
        archive, members = archives[version]
        shutil.copyfile(archive, self.repo / archive.name)
        (self.repo / "foo.lsm").write_bytes(members["appinfo/foo.lsm"].encode("latin-1"))

    def check_install(self, kind):
        # A failing search finds nothing; a failing current directory query
        # or store creation ends the run with its message; an archive whose
        # stamp cannot be taken again is taken for another.
        finals = {0: "Package installed.\n",
                  1: ("Archiver not in path.\n", "Unpackaging failed for foo.%s.\n" % kind,
                      "foo.%s changed during the installation.\n" % kind),
                  2: "No package found: foo.%s\n" % kind,
                  3: "Invalid %DOSDIR% variable.\n", 255: "Drive or directory nonexistant.\n"}
        self.scenario(kind, lambda a: self.put_version(a, "1"), ("foo." + kind,), None,
                      set(finals), finals, ("/F", "foo." + kind), {0})

    def check_upgrade(self, kind):
        def setup_versions(archives):
            self.put_version(archives, "1")
            self.assertRun(self.run_movra("foo." + kind, cwd=self.repo), 0)
            self.put_version(archives, "2")

        self.old_only = {p: tree_digest(c) for p, c in foo_v1().items() if p not in foo_v2()}
        finals = {0: ("upgraded foo\n", "Package extracted\n", "Package installed.\n"),
                  1: ("Archiver not in path.\n", "Unpackaging failed for foo.%s.\n" % kind,
                      "foo.%s changed during the installation.\n" % kind),
                  2: "No package found: foo.%s\n" % kind, 3: "Invalid %DOSDIR% variable.\n",
                  255: "Drive or directory nonexistant.\n"}
        self.scenario(kind, setup_versions, ("foo." + kind,), "y", set(finals), finals,
                      ("/F", "foo." + kind), {0})

    def check_remove(self, kind):
        def setup_versions(archives):
            self.put_version(archives, "1")
            self.assertRun(self.run_movra("foo." + kind, cwd=self.repo), 0)

        finals = {0: "", 2: "No package found: foo\n", 8: "Some files couldn't be removed\n",
                  255: "Drive or directory nonexistant.\n"}
        self.removing = True
        self.scenario(kind, setup_versions, ("/F", "/REMOVE", "foo"), None, set(finals), finals,
                      ("/F", "/REMOVE", "foo"), {0, 2})

    def test_upgrade_zip(self):
        self.check_upgrade("zip")

    def test_remove_zip(self):
        self.check_remove("zip")

    def test_install_zip(self):
        self.check_install("zip")

    def test_install_7z(self):
        self.check_install("7z")



# ---- stand-ins for the outside programs ------------------------------------------

def simple_package():
    """Content, a removal script (so that the metadata step brings the script
    folder) and an LSM."""
    return package("foo", "1.0", files={"bin/foo.com": "foo", "doc/foo.txt": "doc " * 200},
                   scripts={"remove.bat": "@ECHO OFF\r\n"})


# Acts out STANDIN_MODE on the extraction steps that count (everything but
# the metadata step), after or instead of the real program's work:
#   exit:N  do the real work, then exit with N
#   kill    extract bin/foo.com alone, then die by SIGKILL
UNPACKER_STANDIN = """#!/usr/bin/python3
import os, signal, sys
real, args = %(real)r, sys.argv[1:]
with open(%(log)r, "a") as log:
    log.write(" ".join(args) + "\\n")
mode = os.environ.get("STANDIN_MODE", "")
if real.endswith("unzip"):
    extracting = "-qq" in args and not (args[-1] == "packages/*" and "-x" not in args)
else:
    extracting = args[:1] == ["x"] and "-i!PACKAGES" not in args
if not extracting or not mode:
    os.execv(real, [real] + args)
if mode == "kill":
    if real.endswith("unzip"):
        target, archive = args[args.index("-d") + 1], args[args.index("-d") + 2]
        os.spawnv(os.P_WAIT, real, [real, "-qq", "-o", "-d", target, archive, "bin/foo.com"])
    else:
        os.spawnv(os.P_WAIT, real, [real] + args[:5] + ["bin/foo.com"])
    os.kill(os.getpid(), signal.SIGKILL)
os.spawnv(os.P_WAIT, real, [real] + args)
sys.exit(int(mode.split(":")[1]))
"""


class UnpackerStandinTest(MovraTestCase):
    """An unpacker that fails with each status class, or is killed in the
    middle of the extraction. The metadata step works, so the package's
    script folder is there; the content step fails."""

    def standin(self, kind):
        real = shutil.which("unzip" if kind == "zip" else "7za", path=movra_e2e.SYSTEM_PATH)
        self.write_standin("unzip" if kind == "zip" else "7za",
                           UNPACKER_STANDIN % {"real": real, "log": str(self.logs / "unpack.log")})
        self.add_package(kind, "foo", simple_package())

    def check_failed_install(self, kind, result, extracted):
        """Failure: the message, exit 1, the file list and the script folder
        (from the metadata step) stay, no configuration; then the removal
        takes everything off and a new install works."""
        self.assertRun(result, 1, "Unpacking....\nUnpackaging failed for foo.%s.\n" % kind)
        store = self.dos / "packages"
        self.assertIsNotNone(find_nocase(store, "foo.lst"))
        self.assertIsNotNone(find_nocase(store, "foo"))
        self.assertEqual(sorted(p for p in files_of(self.installed_files())), extracted)
        self.assertRun(self.run_movra("/F", "/REMOVE", "foo"), 0, "")
        self.assertEqual(files_of(self.installed_files()), {})
        self.assertRun(self.run_movra("foo." + kind, cwd=self.repo), 0, INSTALLED)
        self.assertRun(self.run_movra("/F", "/REMOVE", "foo"), 0, "")

    def test_status_classes(self):
        warned = "Unpacking....\nWarnings extracting foo.%s.\nPackage installed.\n"
        cases = [("zip", 0, None), ("zip", 1, None), ("zip", 2, warned), ("zip", 3, "fail"),
                 ("zip", 9, "fail"), ("zip", 50, "fail"), ("zip", 81, "fail"),
                 ("7z", 0, None), ("7z", 1, warned), ("7z", 2, "fail"), ("7z", 7, "fail"),
                 ("7z", 8, "fail"), ("7z", 255, "fail")]
        everything = ["appinfo/foo.lsm", "bin/foo.com", "doc/foo.txt"]
        for kind, code, outcome in cases:
            with self.subTest(kind=kind, code=code):
                self.standin(kind)
                result = self.run_movra("foo." + kind, cwd=self.repo,
                                        env={"STANDIN_MODE": "exit:%d" % code})
                if outcome == "fail":
                    # The real program did its work: all is there but the
                    # failure is reported, and the configuration never ran.
                    self.check_failed_install(kind, result, everything)
                else:
                    self.assertRun(result, 0, (outcome or INSTALLED + "%s") % kind
                                   if outcome else INSTALLED)
                    self.assertRun(self.run_movra("/F", "/REMOVE", "foo"), 0, "")
                # The extract-only road extracts everything in one step.
                result = self.run_movra("/E", "foo." + kind, cwd=self.repo,
                                        env={"STANDIN_MODE": "exit:%d" % code})
                if outcome == "fail":
                    self.assertRun(result, 1, "Unpackaging failed for foo.%s.\n" % kind)
                elif outcome:
                    self.assertRun(result, 0, "Warnings extracting foo.%s.\nPackage extracted\n" % kind)
                else:
                    self.assertRun(result, 0, "Package extracted\n")
                self.assertIn(self.run_movra("/F", "/REMOVE", "foo").code, (0,))
                self.assertEqual(files_of(self.installed_files()), {})

    def test_killed_mid_extraction(self):
        for kind in ("zip", "7z"):
            with self.subTest(kind=kind):
                self.standin(kind)
                result = self.run_movra("foo." + kind, cwd=self.repo, env={"STANDIN_MODE": "kill"})
                self.check_failed_install(kind, result, ["bin/foo.com"])


# WGET by STANDIN_MODE: fail (exit 1, nothing written), partial (half of
# STANDIN_SOURCE, then exit 4), partial-ok (half, then exit 0), hang (sleep
# far past the bound).
WGET_STANDIN = """#!/usr/bin/python3
import os, sys, time
with open(%(log)r, "a") as log:
    log.write(" ".join(sys.argv[1:]) + "\\n")
mode, target = os.environ.get("STANDIN_MODE", ""), sys.argv[2]
if mode == "fail":
    sys.exit(1)
if mode.startswith("partial"):
    data = open(os.environ["STANDIN_SOURCE"], "rb").read()
    open(target, "wb").write(data[:len(data) // 2])
    sys.exit(0 if mode == "partial-ok" else 4)
if mode == "hang":
    os.execv("/bin/sleep", ["sleep", "60"])
sys.exit(3)
"""


class DownloaderStandinTest(MovraTestCase):
    URL = "http://127.0.0.1:9/pkgs/foo.zip"

    def setUp(self):
        super().setUp()
        self.write_standin("wget", WGET_STANDIN % {"log": str(self.logs / "wget.log")})
        self.source = make_archive("zip", self.scratch / "src" / "foo.zip", simple_package())

    def fetch(self, mode, **env):
        env.update({"STANDIN_MODE": mode, "STANDIN_SOURCE": str(self.source)})
        return self.run_movra(self.URL, env=env)

    def test_failing_downloads(self):
        # Failure: the message, exit 9, nothing installed; the private
        # folder goes with what the downloader left in it.
        result = self.fetch("fail")
        self.assertRun(result, 9, NO_DOWNLOAD)
        self.assertEqual(tree(self.temp), {})
        result = self.fetch("partial")
        self.assertRun(result, 9, NO_DOWNLOAD)
        self.assertEqual(tree(self.temp), {})
        self.assertEqual(self.installed_files(), {})
        self.assertRegex(self.log_lines("wget.log")[-1],
                         r"^-O %s/[0-9A-Z]{8}/foo\.zip %s$" % (re.escape(str(self.temp)), re.escape(self.URL)))

    def test_partial_file_reported_as_downloaded(self):
        # The downloader says yes; the broken archive then fails to unpack
        # and is deleted all the same.
        result = self.fetch("partial-ok")
        self.assertRun(result, 1, "Unpacking....\nUnpackaging failed for foo.zip.\n")
        self.assertEqual(tree(self.temp), {})
        self.assertEqual(files_of(self.installed_files()), {})

    def test_downloader_that_never_ends(self):
        began = time.monotonic()
        result = self.fetch("hang", MOVRA_FETCH_TIMEOUT="2")
        took = time.monotonic() - began
        self.assertRun(result, 9, NO_DOWNLOAD)
        self.assertLess(took, 20, "the download was not stopped at its bound")
        # The bound is kept in whole seconds.
        self.assertGreaterEqual(took, 1)
        self.assertEqual(self.installed_files(), {})

    def test_no_downloader(self):
        tools = self.tools_folder("unzip")
        (self.bin / "wget").unlink()
        result = self.run_movra(self.URL, env={"PATH": "%s:%s" % (self.bin, tools)})
        self.assertRun(result, 9, NO_DOWNLOAD)
        self.assertEqual(tree(self.temp), {})


class ScriptStartTest(MovraTestCase):
    """Scripts whose program cannot start: the operations go on as if the
    script had run; only the configuration reports that nothing ran."""

    def test_scripts_that_cannot_start(self):
        members = package("foo", files={"bin/foo.com": "foo"}, scripts={
            "install.bat": "ECHO never\r\n", "remove.bat": "ECHO never\r\n",
            "depends.bat": "ECHO never\r\n"})
        self.add_package("zip", "foo", members)
        env = {"COMSPEC": "C:\\NOSUCH\\COMMAND.COM"}
        self.assertRun(self.run_movra("foo.zip", cwd=self.repo, env=env), 0,
                       "Running depends.bat....\nUnpacking....\nConfiguring....\n"
                       "Package installed.\n")
        self.assertRun(self.run_movra("/CONFIGURE", "foo", env=env), 0,
                       "Configuring....\nConfiguration unnecessary.\n")
        self.assertRun(self.run_movra("/F", "/REMOVE", "foo", env=env), 0, "")
        self.assertEqual(files_of(self.installed_files()), {})

    def test_interpreters_missing(self):
        tools = self.tools_folder("unzip")
        path = {"PATH": "%s:%s" % (self.bin, tools)}
        for script in ("install.py", "install.pl", "install.bas", "install.rex"):
            with self.subTest(script=script):
                self.add_package("zip", "foo", package("foo", files={"bin/foo.com": "foo"},
                                                       scripts={script: "x = 1\n"}))
                self.assertRun(self.run_movra("foo.zip", cwd=self.repo, env=path), 0,
                               "Unpacking....\nConfiguring....\nPackage installed.\n")
                self.assertRun(self.run_movra("/CONFIGURE", "foo", env=path), 0,
                               "Configuring....\nConfiguration unnecessary.\n")
                self.assertRun(self.run_movra("/F", "/REMOVE", "foo", env=path), 0, "")


def chattr(flag, path):
    return subprocess.run(["chattr", flag, str(path)], capture_output=True).returncode == 0


class ObstacleTest(MovraTestCase):
    """Files that cannot be removed, and a DOSDIR where the package store
    cannot be made. Tests run as root, where permissions do not stop a
    deletion: immutable files (chattr +i) do."""

    def make_immutable(self, path):
        if os.geteuid() != 0:
            path.chmod(0o555 if path.is_dir() else 0o444)
            if path.is_file():
                path.parent.chmod(0o555)
            self.addCleanup(path.parent.chmod, 0o755)
            return
        if not chattr("+i", path):
            self.skipTest("chattr +i does not work here")
        self.addCleanup(chattr, "-i", path)

    def test_read_only_file_and_folder_in_a_removal(self):
        self.add_package("zip", "foo", package("foo", files={
            "bin/foo.com": "foo", "bin/bar.com": "bar", "doc/foo/a.txt": "a", "doc/foo/b.txt": "b"}))
        for stuck, left in (("bin/foo.com", {"bin/foo.com"}),
                            ("doc/foo", {"doc/foo/a.txt", "doc/foo/b.txt"})):
            with self.subTest(stuck=stuck):
                self.assertRun(self.run_movra("foo.zip", cwd=self.repo), 0, INSTALLED)
                self.make_immutable(self.dos / stuck)
                # The rest goes; the removal says that not all could.
                self.assertRun(self.run_movra("/F", "/REMOVE", "foo"), 8,
                               "Some files couldn't be removed\n")
                self.assertEqual(set(files_of(self.installed_files())), left)
                self.assertIsNone(find_nocase(self.dos / "packages", "foo"))
                chattr("-i", self.dos / stuck)
                for p in left:
                    (self.dos / p).unlink()

    def test_read_only_file_as_dos_sees_it(self):
        # Without the immutable flag a read-only file (no write permission)
        # goes like any other.
        self.add_package("zip", "foo", package("foo", files={"bin/foo.com": "foo"}))
        self.assertRun(self.run_movra("foo.zip", cwd=self.repo), 0, INSTALLED)
        (self.dos / "bin" / "foo.com").chmod(0o444)
        (self.dos / "bin").chmod(0o555)
        self.addCleanup(lambda: (self.dos / "bin").exists() and (self.dos / "bin").chmod(0o755))
        result = self.run_movra("/F", "/REMOVE", "foo")
        if os.geteuid() == 0:
            self.assertRun(result, 0, "")
            self.assertEqual(files_of(self.installed_files()), {})
        else:
            self.assertRun(result, 8, "Some files couldn't be removed\n")

    def test_file_list_cannot_be_written(self):
        # Nothing is extracted that no list records: the install fails.
        self.add_package("zip", "foo", package("foo", files={"bin/foo.com": "foo"}))
        store = self.dos / "packages"
        store.mkdir()
        self.make_immutable(store)
        self.assertRun(self.run_movra("foo.zip", cwd=self.repo), 1,
                       "Unpackaging failed for foo.zip.\n")
        self.assertEqual(files_of(self.installed_files()), {})

    def test_store_cannot_be_made(self):
        self.add_package("zip", "foo", package("foo", files={"bin/foo.com": "foo"}))
        self.add_package("zip", "bar", package("bar", files={"bin/bar.com": "bar"}))
        (self.drive_c / "FILE").write_text("a file, not a folder\n")
        frozen = self.drive_c / "FROZEN"
        frozen.mkdir()
        cases = ["C:\\FILE\\DOS", "C:\\FILE"]
        if os.geteuid() == 0 and chattr("+i", frozen):
            self.addCleanup(chattr, "-i", frozen)
            cases.append("C:\\FROZEN")
        before = tree(self.drive_c)
        for dosdir in cases:
            with self.subTest(dosdir=dosdir):
                # The first match ends the run: one message for two archives.
                result = self.run_movra("*.zip", cwd=self.repo, env={"DOSDIR": dosdir})
                self.assertRun(result, 3, "Invalid %DOSDIR% variable.\n")
                self.assertEqual(tree(self.drive_c), before)


class DiskFullTest(MovraTestCase):
    """DOSDIR on a file system of one megabyte that fills during the
    extraction."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(self.dos)],
                              capture_output=True)
        if done.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here: %s" % done.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", "-l", str(self.dos)], capture_output=True)

    def test_disk_fills_during_extraction(self):
        big = os.urandom(1536 * 1024)
        for kind in ("zip", "7z"):
            with self.subTest(kind=kind):
                self.add_package(kind, "big", package("big", files={
                    "bin/big.com": "small", "data/big.dat": big},
                    scripts={"remove.bat": "@ECHO OFF\r\n"}))
                result = self.run_movra("big." + kind, cwd=self.repo)
                self.assertRun(result, 1, "Unpacking....\nUnpackaging failed for big.%s.\n" % kind)
                self.assertIsNotNone(find_nocase(self.dos / "packages", "big.lst"))
                # What was written goes with the removal.
                self.assertRun(self.run_movra("/F", "/REMOVE", "big"), 0, "")
                self.assertEqual(files_of(self.installed_files()), {})
                self.assertEqual(os.listdir(self.dos / "packages"), [])


def tree_digest(content):
    data = content if isinstance(content, bytes) else content.encode("latin-1")
    return hashlib.sha1(data).hexdigest()


if __name__ == "__main__":
    unittest.main()

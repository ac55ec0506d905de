"""MOVRA ended at once, as by SIGKILL or a power cut, at each platform call,
and its whole process group ended while an outside program runs.

KillTest: build/movra_faulty with MOVRA_KILL_AT=N ends the process at the
N-th platform call, before the call acts: no clean-up, no exit handlers, no
output flushed. For a fresh install, an extract-only install, an upgrade and
a removal, ZIP and 7z, the run is killed at N = 1 .. the scenario's last
call (evenly sampled down to at most SAMPLES points where there are more).
After each kill, nothing outside DOSDIR has changed, and the follow-ups a
user would try must reach the state clean runs reach from the start: the
same command again (the package installed once, every file recorded; or
removed), then /REMOVE of the package (nothing of it left: no file, folder,
record or temporary file).

GroupKillTest: build/movra in a process group of its own, whose outside
programs (the real unzip and 7za, the command interpreter) are stand-ins
that run the real program and, at the step and moment a case names, send
the whole group SIGKILL, SIGINT (a user's Ctrl-C) or SIGHUP (a closed
terminal): before the program does anything, in the middle of its work (a
listing half written, one record of the package, a big member cut short)
or once it has done it all. The same follow-ups must converge, the same
command again leaving the package whole and configured; after a fresh or
extract-only install, /REMOVE straight after the kill leaves nothing of it.

Temporary files live in the package store under names a later install or
removal recognises (a letter, five digits, .TMP) and deletes; nothing is
made in the current directory.
"""

import shutil
import signal
import subprocess
import sys
import unittest
from unittest import mock

import movra_e2e
from movra_e2e import (COMMAND_STANDIN, SANITIZER_MARKS, SYSTEM_PATH, MovraTestCase, Result,
                       find_nocase, make_archive, make_7z, package, tree, with_overrides)

FAULTY = movra_e2e.MOVRA_BIN.parent / "movra_faulty"
KILLED = 128 + 9


def foo_v1():
    return movra_e2e.foo_v1({
        "install.bat": "@ECHO OFF\r\nECHO configured foo\r\n",
        "upgrade.bat": "@ECHO OFF\r\nECHO upgrading foo\r\n",
    })


def foo_v2():
    return movra_e2e.foo_v2({"upgraded.bat": "@ECHO OFF\r\nECHO upgraded foo\r\n"})


class KillTest(MovraTestCase):
    # Kill points per scenario at most; more are sampled evenly, the first
    # and the last always among them.
    SAMPLES = 40

    def setUp(self):
        super().setUp()
        if not FAULTY.is_file():
            self.skipTest("no %s (built with the tests)" % FAULTY)
        self.report = self.scratch / "kill-report"
        self.start = self.scratch / "start"

    def run_killed(self, n, args, stdin):
        """One run of the faulty program from C:\\REPO, ended at platform call
        n (0: never); returns the result, the calls passed and whether the
        n-th was reached."""
        if self.report.exists():
            self.report.unlink()
        env = {"MOVRA_KILL_AT": str(n), "MOVRA_FAULT_REPORT": str(self.report)}
        with mock.patch.object(movra_e2e, "MOVRA_BIN", FAULTY):
            result = self.run_movra(*args, stdin=stdin, cwd=self.repo, env=env)
        self.assertTrue(self.report.exists(), "no report (crashed?)\n%r" % result)
        words = self.report.read_text().split()
        return result, int(words[1]), words[3] == "1"

    def outside(self):
        """The scratch folder without DOSDIR and the test's own files."""
        skip = ("c/DOS", "log", "start", "kill-report")
        return {k: v for k, v in tree(self.scratch).items()
                if not any(k == s or k.startswith(s + "/") for s in skip)}

    def restore_start(self):
        shutil.rmtree(self.dos)
        shutil.copytree(self.start, self.dos, symlinks=True)

    def state(self, versions):
        """A short name for what the store and DOSDIR hold."""
        now = tree(self.dos)
        store = {k[len("packages/"):].lower() for k in now if k.startswith("packages/")}
        parts = []
        if "foo.lst" in store:
            parts.append("list")
        if "foo.unf" in store:
            parts.append("mark")
        if "foo" in store:
            parts.append("scripts")
        if any(k.endswith(".tmp") for k in store):
            parts.append("temp")
        for version, members in versions:
            content = [p for p in members if not p.startswith("packages/")]
            there = [p for p in content if now.get(p, ("",))[1:2] ==
                     (tree_digest(members[p]),)]
            if there:
                parts.append("%s %s" % (version, "whole" if len(there) == len(content) else
                                        "%d/%d" % (len(there), len(content))))
        return ", ".join(parts) or "nothing"

    def scenario(self, kind, installed, new, command, stdin, again_codes):
        """Kills `command` (run with keys `stdin`) from the state where version
        `installed` (or none) is installed and version `new` (or none) waits
        in C:\\REPO; checks the follow-ups after each kill."""
        versions = [("1.0", foo_v1()), ("2.0", foo_v2())]
        archives = {v: make_archive(kind, self.scratch / v / ("foo." + kind), m)
                    for v, m in versions}

        def put(version):
            shutil.copyfile(archives[version], self.repo / ("foo." + kind))
            (self.repo / "foo.lsm").write_text(dict(versions)[version]["appinfo/foo.lsm"])

        if installed:
            put(installed)
            self.assertRun(self.run_movra("foo." + kind, cwd=self.repo), 0)
        if new:
            put(new)
        shutil.copytree(self.dos, self.start, symlinks=True)
        before = self.outside()
        remove = ("/F", "/REMOVE", "foo")

        # What clean runs reach: the command, then the removal.
        result, calls, _ = self.run_killed(0, command, stdin)
        self.assertIn(result.code, again_codes, result)
        after_command = tree(self.dos)
        self.assertIn(self.run_movra(*remove).code, (0, 2))
        after_remove = tree(self.dos)

        if calls <= self.SAMPLES:
            points = list(range(1, calls + 1))
        else:
            points = sorted({1 + round(i * (calls - 1) / (self.SAMPLES - 1))
                             for i in range(self.SAMPLES)})
        states = {}
        for n in points:
            self.restore_start()
            result, _, reached = self.run_killed(n, command, stdin)
            where = "%s killed at platform call %d of %d:\n%r" % (" ".join(command), n, calls, result)
            self.assertTrue(reached, where)
            self.assertEqual(result.code, KILLED, where)
            self.assertEqual(self.outside(), before, "changed outside DOSDIR; " + where)
            found = self.state(versions)
            states.setdefault(found, []).append(n)

            again = self.run_movra(*command, stdin=stdin, cwd=self.repo)
            self.assertIn(again.code, again_codes, "the same command again: %r\nafter %s"
                          % (again, where))
            self.assertEqual(tree(self.dos), after_command,
                             "the same command again did not converge (%s); %s" % (found, where))
            removed = self.run_movra(*remove)
            self.assertIn(removed.code, (0, 2), "the removal: %r\nafter %s" % (removed, where))
            self.assertEqual(tree(self.dos), after_remove,
                             "the removal did not converge (%s); %s" % (found, where))
            self.assertEqual(self.outside(), before, "changed outside DOSDIR; " + where)

        # The table of the report: points killed, states found, follow-ups
        # that converged (every one, or an assertion above failed).
        print("\n%s (%s): %d platform calls, %d killed, all %d follow-ups converged; states:"
              % (" ".join(command), kind, calls, len(points), len(points)), file=sys.stderr)
        for found, where in sorted(states.items(), key=lambda s: s[1][0]):
            print("  %-36s after %d kills (first at call %d)" % (found, len(where), where[0]),
                  file=sys.stderr)

    def check_install(self, kind):
        self.scenario(kind, None, "1.0", ("foo." + kind,), None, {0})

    def check_extract_only(self, kind):
        self.scenario(kind, None, "1.0", ("/E", "foo." + kind), None, {0})

    def check_upgrade(self, kind):
        self.scenario(kind, "1.0", "2.0", ("foo." + kind,), "y", {0})

    def check_remove(self, kind):
        self.scenario(kind, "1.0", None, ("/F", "/REMOVE", "foo"), None, {0, 2})

    def test_install_zip(self):
        self.check_install("zip")

    def test_install_7z(self):
        self.check_install("7z")

    def test_extract_only_zip(self):
        self.check_extract_only("zip")

    def test_extract_only_7z(self):
        self.check_extract_only("7z")

    def test_upgrade_zip(self):
        self.check_upgrade("zip")

    def test_upgrade_7z(self):
        self.check_upgrade("7z")

    def test_remove_zip(self):
        self.check_remove("zip")

    def test_remove_7z(self):
        self.check_remove("7z")


# Stands in for %(name)s. The real program does the work; at the step
# KILL_STEP names ("list", "records", "content", "all", or the script run)
# the whole process group gets KILL_SIGNAL: "before" the real program
# starts, "during" its work ("list": half of its listing written; "records":
# the first record alone extracted; else once KILL_FILE, under the folder it
# extracts into, holds a byte) or "after" it has ended.
GROUP_KILLER = """#!/usr/bin/python3
import os, signal, subprocess, sys, time
real, kind, args = %(real)r, %(name)r, sys.argv[1:]
if kind == "unzip":
    step = "list" if args[:1] == ["-Z"] else "content" if "-x" in args else \\
        "records" if args[-1] == "packages/*" else "all"
    target = args[args.index("-d") + 1] if "-d" in args else ""
elif kind == "7za":
    step = "list" if args[:1] == ["l"] else "content" if "-x!PACKAGES" in args else \\
        "records" if "-i!PACKAGES" in args else "all"
    target = ([a[2:] for a in args if a.startswith("-o")] or [""])[0]
else:
    step, target = os.path.basename(args[-1]).lower(), ""
with open(%(log)r, "a") as log:
    log.write(step + "\\n")
if os.environ.get("KILL_STEP") != step:
    os.execv(real[0], real + args)

def end():
    sys.stdout.flush()
    os.killpg(os.getpgrp(), getattr(signal, os.environ["KILL_SIGNAL"]))
    time.sleep(60)

when = os.environ["KILL_WHEN"]
if when == "before":
    end()
if when == "during" and step == "list":
    lines = subprocess.run(real + args, stdout=subprocess.PIPE).stdout.splitlines(True)
    sys.stdout.buffer.write(b"".join(lines[:len(lines) // 2]))
    end()
if when == "during" and step == "records":
    first = os.environ["KILL_FILE"]
    if kind == "unzip":
        subprocess.run(real + args[:-1] + [first])
    else:
        subprocess.run(real + [a for a in args if a != "-i!PACKAGES"] + [first])
    end()
proc = subprocess.Popen(real + args)
if when == "during":
    watched = os.path.join(target, os.environ["KILL_FILE"])
    while proc.poll() is None:
        try:
            if os.path.getsize(watched) > 0:
                end()
        except OSError:
            pass
proc.wait()
end()
"""

BIG = b"MOVRA survives being stopped. " * (4 * 1024 * 1024 // 30)


def group_package(version, big=BIG, scripts=None):
    """FOO with a big member, a configuration that leaves a file behind and
    a removal script that takes it away again."""
    return package("foo", version, files={
        "bin/foo.com": "foo " + version,
        "data/big.dat": big,
        "doc/foo/readme.txt": "read me " + version,
    }, scripts=scripts if scripts is not None else {
        "install.bat": "@ECHO OFF\r\nECHO configured %s > %%DOSDIR%%\\FOO.CFG\r\n" % version,
        "remove.bat": "@ECHO OFF\r\nDEL %DOSDIR%\\FOO.CFG\r\n",
    })


class GroupKillTest(MovraTestCase):

    def setUp(self):
        super().setUp()
        self.start = self.scratch / "start"
        self.killed = self.scratch / "killed"
        for name in ("unzip", "7za"):
            self.write_standin(name, GROUP_KILLER % {
                "real": [shutil.which(name, path=SYSTEM_PATH)], "name": name,
                "log": str(self.logs / "steps.log")})
        self.write_standin("command", GROUP_KILLER % {
            "real": ["/bin/bash", str(COMMAND_STANDIN)], "name": "command",
            "log": str(self.logs / "steps.log")})

    def run_in_group(self, args, stdin=None, env=None):
        """build/movra as the leader of a process group of its own, as a
        shell starts a command."""
        proc = subprocess.run([str(movra_e2e.MOVRA_BIN), *args], input=movra_e2e._as_bytes(stdin or ""),
                              capture_output=True, cwd=str(self.repo), timeout=120,
                              env=with_overrides(self.env, env), start_new_session=True)
        result = Result(list(args), proc.returncode, proc.stdout.decode("latin-1"),
                        proc.stderr.decode("latin-1"))
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, result.err, "sanitizer report:\n%r" % result)
        return result

    def killed_by(self, step, when, sig, kill_file="data/big.dat"):
        return {"KILL_STEP": step, "KILL_WHEN": when, "KILL_SIGNAL": sig, "KILL_FILE": kill_file}

    def assertKilled(self, result, sig, where):
        # SIGKILL ends MOVRA on the spot; the others through its handler.
        wanted = -signal.SIGKILL if sig == "SIGKILL" else 128 + getattr(signal, sig)
        self.assertEqual(result.code, wanted, "%s\n%r" % (where, result))

    def outside(self):
        skip = ("c/DOS", "log", "start", "killed")
        return {k: v for k, v in tree(self.scratch).items()
                if not any(k == s or k.startswith(s + "/") for s in skip)}

    def put(self, kind, members, lsm_beside=True):
        archive = self.repo / ("foo." + kind)
        if kind == "zip":
            make_archive(kind, archive, members)
        else:
            make_7z(archive, members, ("-mx=1",))
        lsm = self.repo / "foo.lsm"
        if lsm_beside:
            lsm.write_bytes(movra_e2e._as_bytes(members["appinfo/foo.lsm"]))
        elif lsm.exists():
            lsm.unlink()

    def test_killed_in_the_middle_of_a_big_member(self):
        """The content step cut short in a member of 48 MB: the same command
        again writes every file whole and configures the package, whether an
        LSM lies beside the archive or not; the dependency check of another
        package and /CHECK do not take it for installed meanwhile."""
        big = BIG * 12
        cases = [("zip", True, "SIGKILL"), ("zip", False, "SIGHUP"),
                 ("7z", True, "SIGINT"), ("7z", False, "SIGKILL")]
        for kind, lsm_beside, sig in cases:
            with self.subTest(kind=kind, lsm_beside=lsm_beside, signal=sig):
                shutil.rmtree(self.dos)
                self.dos.mkdir()
                self.put(kind, group_package("1.0", big), lsm_beside)
                result = self.run_in_group(("foo." + kind,), env=self.killed_by("content", "during", sig))
                self.assertKilled(result, sig, "killed in the content step")
                cut = (self.dos / "data" / "big.dat").stat().st_size
                self.assertTrue(0 < cut < len(big), "the kill did not land mid-write: %d bytes" % cut)
                self.assertRun(self.run_movra("/CHECK", "foo"), 1, "Dependencies aren't met.\n")

                again = self.run_movra("foo." + kind, cwd=self.repo)
                self.assertRun(again, 0, "Unpacking....\nConfiguring....\nPackage installed.\n")
                self.assertEqual((self.dos / "data" / "big.dat").read_bytes(), big)
                self.assertEqual((self.dos / "FOO.CFG").read_text(), "configured 1.0\n")
                self.assertIsNone(find_nocase(self.dos / "packages", "foo.unf"))
                self.assertRun(self.run_movra("/CHECK", "foo"), 0,
                               "Dependencies met or there aren't dependencies.\n")

    def scenario(self, kind, installed, new, command, points, stdin=None):
        """Ends the group of `command` at each (step, when, signal) point, from
        the state where version `installed` (or none) is installed and
        version `new` (or none) waits in C:\\REPO; checks the follow-ups."""
        versions = {"1.0": group_package("1.0"),
                    "2.0": group_package("2.0", scripts={
                        "remove.bat": "@ECHO OFF\r\nECHO removing 2.0\r\n",
                        "upgraded.bat": "@ECHO OFF\r\nECHO upgraded\r\n"})}
        if installed:
            self.put(kind, versions[installed])
            self.assertRun(self.run_movra("foo." + kind, cwd=self.repo), 0)
        if new:
            self.put(kind, versions[new])
        shutil.copytree(self.dos, self.start, symlinks=True)
        before = self.outside()
        remove = ("/F", "/REMOVE", "foo")
        fresh = not installed and command[-1].startswith("foo.")

        # What clean runs reach: the command, then the removal.
        self.assertEqual(self.run_movra(*command, stdin=stdin, cwd=self.repo).code, 0)
        after_command = tree(self.dos)
        self.assertIn(self.run_movra(*remove).code, (0, 2))
        after_remove = tree(self.dos)

        for step, when, sig in points:
            where = "%s with its group ended by %s %s the %s step" % (" ".join(command), sig, when, step)
            with self.subTest(step=step, when=when, signal=sig):
                shutil.rmtree(self.dos)
                shutil.copytree(self.start, self.dos, symlinks=True)
                first = "packages/foo/remove.bat" if step == "records" else "data/big.dat"
                result = self.run_in_group(command, stdin, self.killed_by(step, when, sig, first))
                self.assertKilled(result, sig, where)
                self.assertEqual((self.logs / "steps.log").read_text().split()[-1], step, where)
                self.assertEqual(self.outside(), before, "changed outside DOSDIR; " + where)
                if fresh:
                    shutil.rmtree(self.killed, ignore_errors=True)
                    shutil.copytree(self.dos, self.killed, symlinks=True)

                again = self.run_movra(*command, stdin=stdin, cwd=self.repo)
                self.assertEqual(again.code, 0, "the same command again: %r\nafter %s" % (again, where))
                self.assertEqual(tree(self.dos), after_command,
                                 "the same command again did not converge; " + where)
                self.assertIn(self.run_movra(*remove).code, (0, 2), where)
                self.assertEqual(tree(self.dos), after_remove, "the removal did not converge; " + where)

                if fresh:
                    # The removal straight after the kill.
                    shutil.rmtree(self.dos)
                    shutil.copytree(self.killed, self.dos, symlinks=True)
                    self.assertIn(self.run_movra(*remove).code, (0, 2), where)
                    self.assertEqual(tree(self.dos), after_remove, "/REMOVE left something; " + where)
                self.assertEqual(self.outside(), before, "changed outside DOSDIR; " + where)

    # Each point once, the signals taken in turn.
    SIGNAL_TURNS = ("SIGKILL", "SIGINT", "SIGHUP")

    def points(self, steps):
        spread = [(step, when) for step, whens in steps for when in whens]
        return [(step, when, self.SIGNAL_TURNS[i % 3]) for i, (step, when) in enumerate(spread)]

    def test_fresh_install(self):
        every = ("before", "during", "after")
        for kind in ("zip", "7z"):
            with self.subTest(kind=kind):
                self.scenario(kind, None, "1.0", ("foo." + kind,), self.points(
                    [("list", every), ("records", every), ("content", every),
                     ("install.bat", ("before", "after"))]))
                shutil.rmtree(self.start)

    def test_extract_only(self):
        every = ("before", "during", "after")
        self.scenario("zip", None, "1.0", ("/E", "foo.zip"), self.points([("list", every), ("all", every)]))

    def test_upgrade(self):
        # Version 1.0 has no upgrade script: its removal script runs in the
        # upgrade (KillTest has one with an upgrade script).
        every = ("before", "during", "after")
        both = ("before", "after")
        self.scenario("zip", "1.0", "2.0", ("foo.zip",), self.points(
            [("list", both), ("remove.bat", both), ("all", every), ("upgraded.bat", both)]), stdin="y")

    def test_removal(self):
        self.scenario("7z", "1.0", None, ("/F", "/REMOVE", "foo"), self.points([("remove.bat", ("before", "after"))]))


def tree_digest(content):
    return movra_e2e.hashlib.sha1(movra_e2e._as_bytes(content)).hexdigest()


if __name__ == "__main__":
    unittest.main()

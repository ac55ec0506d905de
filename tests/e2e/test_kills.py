"""MOVRA ended at once, as by SIGKILL or a power cut, at each platform call.

build/movra_faulty with MOVRA_KILL_AT=N ends the process at the N-th
platform call, before the call acts: no clean-up, no exit handlers, no
output flushed. For a fresh install, an extract-only install, an upgrade and
a removal, ZIP and 7z, the run is killed at N = 1 .. the scenario's last
call (evenly sampled down to at most SAMPLES points where there are more).
After each kill, nothing outside DOSDIR has changed, and the follow-ups a
user would try must reach the state clean runs reach from the start: the
same command again (the package installed once, every file recorded; or
removed), then /REMOVE of the package (nothing of it left: no file, folder,
record or temporary file).

Temporary files live in the package store under names a later install or
removal recognises (a letter, five digits, .TMP) and deletes; nothing is
made in the current directory.
"""

import shutil
import sys
import unittest
from unittest import mock

import movra_e2e
from movra_e2e import MovraTestCase, make_archive, package, tree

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


def tree_digest(content):
    return movra_e2e.hashlib.sha1(movra_e2e._as_bytes(content)).hexdigest()


if __name__ == "__main__":
    unittest.main()

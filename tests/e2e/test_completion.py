"""The bash completion of movra, sourced into bash as bash-completion loads
it: the switches, the archives to install, and the installed packages
(the folders of %DOSDIR%\\packages, reached through MOVRA_DRIVE_X without
regard to case) after the switches that name them."""

import os
import shlex
import subprocess
import tempfile
import unittest
from pathlib import Path

from movra_e2e import CLEARED, SOURCE, SYSTEM_PATH

COMPLETION = SOURCE / "completion" / "movra"


class CompletionTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="movra-completion-")
        self.addCleanup(scratch.cleanup)
        self.scratch = Path(scratch.name)
        # Drive C: holds the system folder in other cases than DOSDIR spells.
        store = self.scratch / "c" / "Corvane" / "PACKAGES"
        for name in ("FOO", "fizz", "greet"):
            (store / name).mkdir(parents=True)
        for name in ("FOO.lst", "fizz.lst", "greet.lst"):
            (store / name).write_text("")
        self.work = self.scratch / "work"
        (self.work / "sub").mkdir(parents=True)
        for name in ("a.zip", "B.7Z", "c.ZIP", "notes.txt", "a.lsm"):
            (self.work / name).write_text("")
        self.env = {k: v for k, v in os.environ.items()
                    if k not in CLEARED and not k.startswith("MOVRA")}
        self.env.update(PATH=SYSTEM_PATH, MOVRA_DRIVE_C=str(self.scratch / "c"),
                        DOSDIR="C:\\CORVANE")

    def complete(self, words, env=None, setup=""):
        """COMPREPLY, sorted, for the command line `words` with the cursor at
        the end of its last word."""
        line = " ".join(words)
        script = "\n".join([
            setup,
            ". %s" % shlex.quote(str(COMPLETION)),
            "COMP_WORDS=(%s)" % " ".join(shlex.quote(w) for w in words),
            "COMP_CWORD=%d COMP_LINE=%s COMP_POINT=%d" % (len(words) - 1, shlex.quote(line), len(line)),
            "_movra",
            "printf '%s\\n' \"${COMPREPLY[@]}\"",
        ])
        run = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], capture_output=True,
                             text=True, cwd=str(self.work), env=dict(self.env, **(env or {})), timeout=30)
        self.assertEqual(run.stderr, "")
        self.assertEqual(run.returncode, 0)
        return sorted(line for line in run.stdout.splitlines() if line)

    def test_it_registers_for_movra(self):
        run = subprocess.run(["bash", "--norc", "-c", ". %s; complete -p movra" % shlex.quote(str(COMPLETION))],
                             capture_output=True, text=True, env=self.env)
        self.assertEqual(run.stdout.strip(), "complete -F _movra movra")

    def test_cases(self):
        names = ["FOO", "fizz", "greet"]
        cases = [
            # words, extra environment, replies
            (["movra", "/REM"], None, ["/REMOVE"]),
            (["movra", "/rem"], None, ["/remove"]),
            (["movra", "-c"], None, ["-check", "-configure"]),
            (["movra", "/DESC:ve"], None, ["/DESC:Version"]),
            (["movra", "/DESC", ":", "Ve"], None, ["Version"]),  # where : breaks words
            (["movra", "/REMOVE", ""], None, names),
            (["movra", "/REMOVE", "f"], None, ["FOO", "fizz"]),
            (["movra", "/REMOVE", "FI"], None, ["fizz"]),
            (["movra", "/F", "/CHECK", "g"], None, ["greet"]),
            (["movra", "/CONFIGURE", "g"], None, ["greet"]),
            (["movra", "/DISPLAY", ""], None, names),
            (["movra", "/DESC", "f"], None, ["FOO", "fizz"]),
            (["movra", "/DESC:Version", "g"], None, ["greet"]),
            (["movra", "/DESC", ":", "Version", "g"], None, ["greet"]),
            (["movra", "/FREMOVE", "g"], None, ["greet"]),       # a mode word ends its switch
            (["movra", "/REMOVE", "FOO", "g"], None, ["greet"]),  # more names after the first
            (["movra", "/REMOV", "g"], None, []),                # a shortened word is letters
            (["movra", "g"], {"MOVRA": "/REMOVE"}, ["greet"]),   # the MOVRA variable
            (["movra", "/INSTALL", "g"], {"MOVRA": "/REMOVE"}, []),
            (["movra", "/REMOVE", "g"], {"DOSDIR": str(self.scratch / "c" / "corvane")}, ["greet"]),
            (["movra", "/REMOVE", "g"], {"DOSDIR": "D:\\CORVANE"}, []),  # D: is not mapped
            (["movra", "/REMOVE", "g"], {"DOSDIR": ""}, []),
            (["movra", ""], None, ["B.7Z", "a.zip", "c.ZIP", "sub"]),
            (["movra", "/E", "a"], None, ["a.zip"]),
            (["movra", "a.zip", "/REM"], None, []),             # no switch after a package
            (["movra", "/?", ""], None, []),
            (["movra", "/S:", ""], None, []),
        ]
        for words, env, replies in cases:
            with self.subTest(words=words, env=env):
                self.assertEqual(self.complete(words, env), sorted(replies))

    def test_shell_options_do_not_change_the_replies(self):
        setup = "shopt -s failglob nullglob nocasematch dotglob"
        self.assertEqual(self.complete(["movra", "/REMOVE", "f"], setup=setup), ["FOO", "fizz"])
        self.assertEqual(self.complete(["movra", "/REM"], setup=setup), ["/REMOVE"])
        self.assertEqual(self.complete(["movra", "a"], setup=setup), ["a.zip"])
        (self.scratch / "c" / "Corvane" / "PACKAGES" / "FOO").rmdir()
        for name in ("fizz", "greet"):
            (self.scratch / "c" / "Corvane" / "PACKAGES" / name).rmdir()
        self.assertEqual(self.complete(["movra", "/REMOVE", ""], setup=setup), [])


if __name__ == "__main__":
    unittest.main()

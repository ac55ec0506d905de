"""movra-dos with the real DOSBox: the bridge alone as a table of command
lines, then build/movra installing, upgrading, configuring, checking and
removing the dosdemo sample with COMSPEC=movra-dos. The cases of the table
run two at a time, which also shows that runs do not disturb each other."""

import concurrent.futures
import os
import shutil
import signal
import subprocess
import time
import unittest
from pathlib import Path

from movra_e2e import SOURCE, MovraTestCase, alive, ask_remove, ask_version, with_overrides

DOS_BIN = Path(os.environ.get("MOVRA_DOS_BIN") or SOURCE / "build" / "movra-dos")
HAVE_DOSBOX = shutil.which("dosbox") is not None and shutil.which("nasm") is not None
WORKERS = 2


def children(pid):
    """Process ids whose parent is pid."""
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry.name))
    return found


@unittest.skipUnless(HAVE_DOSBOX, "dosbox or nasm is not installed")
class DosboxTest(MovraTestCase):

    def setUp(self):
        super().setUp()
        if not DOS_BIN.is_file():
            self.fail("no bridge at %s (set MOVRA_DOS_BIN)" % DOS_BIN)
        self.tmp = self.scratch / "tmpdir"
        self.tmp.mkdir()
        self.env["TMPDIR"] = str(self.tmp)
        subprocess.run(["nasm", "-f", "bin", "-o", str(self.drive_c / "HELLO.COM"),
                        str(SOURCE / "samples" / "dos" / "hello.asm")], check=True)
        # ERR.COM writes to DOS standard error and leaves ERRORLEVEL 3.
        err = self.scratch / "err.asm"
        err.write_text('org 100h\nmov ah, 40h\nmov bx, 2\nmov cx, 11\nmov dx, msg\nint 21h\n'
                       'mov ax, 4C03h\nint 21h\nmsg: db "to stderr", 13, 10\n')
        subprocess.run(["nasm", "-f", "bin", "-o", str(self.drive_c / "ERR.COM"), str(err)], check=True)
        self.addCleanup(self._no_scratch_left)

    def _no_scratch_left(self):
        self.assertEqual(list(self.tmp.iterdir()), [], "a scratch folder was left behind")

    def batch(self, name, *lines, folder=None):
        path = Path(folder or self.work) / name
        path.write_bytes("".join(line + "\r\n" for line in lines).encode("latin-1"))
        return path

    def run_dos(self, *words, env=None, cwd=None, timeout=60, head=("/c",)):
        run_env = with_overrides(self.env, env)
        proc = subprocess.run([str(DOS_BIN), *head, *words], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=str(cwd or self.work), env=run_env, timeout=timeout)
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")

    def run_table(self, cases):
        """Runs (words, env, cwd, exit code, standard output or None, text in
        stderr) cases two at a time and checks each."""
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            futures = [pool.submit(self.run_dos, *words, env=env, cwd=cwd)
                       for words, env, cwd, _, _, _ in cases]
            results = [f.result() for f in futures]
        for (words, env, cwd, code, out, err), (got_code, got_out, got_err) in zip(cases, results):
            with self.subTest(words=words, env=env):
                self.assertEqual(got_code, code, got_err)
                if out is not None:
                    self.assertEqual(got_out, out)
                if err:
                    self.assertIn(err, got_err)
                    self.assertEqual(got_err.count("\n"), 1, got_err)
                else:
                    self.assertEqual(got_err, "")

    def com(self, name, source):
        """Assembles a .COM program into C:\\."""
        asm = self.scratch / (name + ".asm")
        asm.write_text("org 100h\n" + source)
        subprocess.run(["nasm", "-f", "bin", "-o", str(self.drive_c / name), str(asm)], check=True)

    def test_every_word_and_the_input_reach_the_program(self):
        # TAIL.COM prints its command tail in brackets and leaves 7.
        self.com("TAIL.COM", "mov ah, 40h\nmov bx, 1\nmov cx, 1\nmov dx, lb\nint 21h\n"
                 "mov cl, [80h]\nmov dx, 81h\nmov ah, 40h\nint 21h\nmov cx, 3\nmov dx, rb\n"
                 "mov ah, 40h\nint 21h\nmov ax, 4C07h\nint 21h\nlb: db '['\nrb: db ']', 13, 10\n")
        # IN.COM [N] copies standard input to standard output a byte at a
        # time, at most N bytes (one digit; else 1000): 5 at end of input, 6
        # at the limit.
        self.com("IN.COM", "mov si, 1000\nmov al, [82h]\nsub al, '0'\ncmp al, 9\nja next\n"
                 "cbw\nmov si, ax\nnext: or si, si\njz limit\nmov ah, 3Fh\nxor bx, bx\n"
                 "mov cx, 1\nmov dx, buf\nint 21h\njc bad\nor ax, ax\njz done\nmov ah, 40h\n"
                 "mov bx, 1\nmov cx, 1\nint 21h\ndec si\njmp next\ndone: mov ax, 4C05h\nint 21h\n"
                 "limit: mov ax, 4C06h\nint 21h\nbad: mov ax, 4C09h\nint 21h\nbuf: db 0\n")
        self.batch("ARGS.BAT", "@ECHO OFF", "C:\\TAIL.COM %1", "ECHO back %2")
        # Programs in turn read on where the last one stopped; PAUSE takes
        # one key, or goes on at end of input.
        self.batch("STDIN.BAT", "@ECHO OFF", "C:\\IN.COM 2", "ECHO -", "PAUSE", "C:\\IN.COM > %1")
        keys = b"line one\r\nline two\nthree\x1a four\x00\xff"
        (self.work / "KEYS.TXT").write_bytes(keys)
        (self.work / "EMPTY.TXT").write_bytes(b"")
        pause = "Press any key to continue.\n"
        stdin = lambda name: {"MOVRA_DOS_STDIN": name and str(self.work / name)}
        # (words, env, cwd, exit code, standard output or None, text in stderr)
        cases = [
            (["C:\\TAIL.COM", "/x", "a"], None, None, 7, "[ /x a]\n", ""),
            (["C:\\TAIL.COM", "/?"], None, None, 7, "[ /?]\n", ""),
            (["C:\\TAIL.COM", "a", "/?", "/?b", "b", "/?"], None, None, 7,
             "[ a /? /?b b /?]\n", ""),
            (["ARGS.BAT", "/?", "b"], None, None, 7, "[ /?]\nback b\n", ""),
            ([str(self.work / "ARGS.BAT"), "/x", "/?"], None, None, 7, "[ /x]\nback /?\n", ""),
            # No input: end of input at once, as DOS's NUL reads.
            (["C:\\IN.COM"], stdin(None), None, 5, "", ""),
            (["C:\\IN.COM"], stdin(""), None, 5, "", ""),
            (["C:\\IN.COM"], stdin("EMPTY.TXT"), None, 5, "", ""),
            (["C:\\IN.COM", ">", "C:\\WORK\\GOT.BIN"], stdin("KEYS.TXT"), None, 5, "", ""),
            (["C:\\IN.COM"], {"MOVRA_DOS_STDIN": "KEYS.TXT"}, None, 5, None, ""),
            (["STDIN.BAT", "C:\\WORK\\REST.BIN"], stdin("KEYS.TXT"), None, 5, "li-\n" + pause, ""),
            (["STDIN.BAT", "C:\\WORK\\NONE.BIN"], stdin(None), None, 5, "-\n" + pause, ""),
            (["C:\\IN.COM"], stdin("MISSING.TXT"), None, 255, "", "cannot read"),
            (["C:\\IN.COM"], {"MOVRA_DOS_STDIN": str(self.work)}, None, 255, "", "cannot read"),
        ]
        self.run_table(cases)
        self.assertEqual((self.work / "GOT.BIN").read_bytes(), keys)
        self.assertEqual((self.work / "REST.BIN").read_bytes(), keys[3:])
        self.assertEqual((self.work / "NONE.BIN").read_bytes(), b"")

    def test_the_bridge_alone(self):
        c = self.drive_c
        self.batch("T.BAT", "@ECHO OFF", "ECHO in batch %1", "C:\\HELLO.COM 3", "ECHO after")
        self.batch("LONGER_NAME.BAT", "@ECHO OFF", "ECHO never")
        self.batch("LOOP.BAT", ":AGAIN", "GOTO AGAIN")
        self.batch("LONG.BAT", "@ECHO OFF", *("ECHO line %d of the long output" % n
                                               for n in range(3000)))
        self.batch("REDIR.BAT", "@ECHO OFF", "ECHO one", "ECHO two > C:\\WORK\\TWO.TXT",
                   "ECHO three")
        self.batch("FULL.BAT", "@ECHO OFF", "ECHO two > C:\\WORK\\TWO.TXT",
                   *("ECHO row %d" % n for n in range(60)))
        # SPIN.COM runs four million instructions and exits 1 when more than
        # one BIOS timer tick (55 ms of emulated time) passed meanwhile: with
        # DOSBox's "max", 3,000 instructions a ms at first, 13 did.
        self.com("SPIN.COM", "xor ax, ax\nmov es, ax\nmov bx, [es:46Ch]\nmov ecx, 2000000\n"
                 "spin: dec ecx\njnz spin\nmov ax, [es:46Ch]\nsub ax, bx\ncmp ax, 1\n"
                 "jbe fast\nmov ax, 4C01h\nint 21h\nfast: mov ax, 4C00h\nint 21h\n")
        blanks = self.scratch / "drive d with blanks"
        blanks.mkdir()
        (blanks / "NOTE.TXT").write_bytes(b"noted\r\n")
        (c / "DOS" / "BIN").mkdir()
        long_out = "".join("line %d of the long output\n" % n for n in range(3000))
        d = {"MOVRA_DRIVE_D": str(blanks)}
        usage = "usage: movra-dos /c DOS-COMMAND-LINE...\n"
        # (words, env, cwd, exit code, standard output or None, text in stderr)
        cases = [
            (["ECHO", "hello", "world"], None, None, 0, "hello world\n", ""),
            (["C:\\HELLO.COM"], None, None, 0, "Hello from DOS!\n", ""),
            (["HELLO", "1"], {"MOVRA_DOS_PATH": "C:\\"}, None, 1, "Hello from DOS!\n", ""),
            (["C:\\HELLO.COM", "255"], None, None, 255, "Hello from DOS!\n", ""),
            ([str(self.work / "T.BAT"), "x"], None, None, 3,
             "in batch x\nHello from DOS!\nafter\n", ""),
            ([str(c / "WORK" / ".." / "work" / "t.bat"), "y"], None, None, 3,
             "in batch y\nHello from DOS!\nafter\n", ""),
            (["CALL", "T.BAT", "z"], None, None, 3, "in batch z\nHello from DOS!\nafter\n", ""),
            (["LONG.BAT"], None, None, 0, long_out, ""),
            (["ECHO", "50%", "%PATH%", '"a b"', ">", "C:\\WORK\\R.TXT"], None, None, 0, "", ""),
            (["C:\\SPIN.COM"], None, None, 0, "", ""),
            (["CD"], None, None, 0, "C:\\WORK\n", ""),
            (["CD"], None, self.scratch, 0, "C:\\\n", ""),
            (["TYPE", "NOTE.TXT"], d, blanks, 0, "noted\n", ""),
            (["TYPE", str(blanks / "NOTE.TXT")], d, None, 0, "noted\n", ""),
            (["SET"], {"FOO": str(c / "DOS" / "BIN"), "BAR": "plain text",
                       "HIDDEN": "no", "MOVRA_DOS_ENV": "FOO;BAR;UNSET", "LANG": "de"},
             None, 0, "COMSPEC=Z:\\COMMAND.COM\nDOSDIR=C:\\DOS\nTEMP=C:\\TMP\nLANG=de\n"
             "FOO=C:\\DOS\\BIN\nBAR=plain text\nPATH=Z:\\;C:\\DOS\\BIN\n", ""),
            # After a redirection inside a batch file DOSBox's shell writes to
            # the screen: what is still on it comes next, and a full screen
            # is said.
            (["REDIR.BAT"], None, None, 0, "one\nthree\n", ""),
            (["FULL.BAT"], None, None, 0, "".join("row %d\n" % n for n in range(11, 60)),
             "filled it"),
            # Standard error reaches the screen too, never the output.
            (["C:\\ERR"], None, None, 3, "", "to stderr"),
            (["LOOP.BAT"], {"MOVRA_DOS_TIMEOUT": "2"}, None, 255, "", "did not end within 2"),
            (["ECHO", "x"], {"TMPDIR": os.path.relpath(str(self.tmp), str(self.work))}, None, 0, "x\n", ""),
            (["ECHO", "x"], {"PATH": "/nonexistent"}, None, 255, "", "cannot start the emulator"),
            (["ECHO", "x"], {"MOVRA_DOSBOX": "/bin/true"}, None, 255, "", "is it DOSBox?"),
            (["ECHO", "x"], {"MOVRA_DOSBOX": "/bin/false"}, None, 255, "", "is it DOSBox?"),
            # Refused before any emulator starts.
            ([str(self.canary / "keep.txt")], None, None, 255, "", "lies on no mapped drive"),
            ([str(self.work / "LONGER_NAME.BAT")], None, None, 255, "", "no DOS 8.3 name"),
            (["ECHO", "a\r\nDEL C:\\WORK\\T.BAT"], None, None, 255, "", "control character"),
            (["ECHO", "x"], {"MOVRA_DRIVE_C": None}, None, 255, "", "drive C: is not mapped"),
            (["ECHO", "x"], {"MOVRA_DRIVE_C": ""}, None, 255, "", "drive C: is not mapped"),
            (["ECHO", "x"], {"MOVRA_DRIVE_D": str(self.scratch / "missing")}, None, 255, "",
             "names no folder"),
            (["ECHO", "x"], {"MOVRA_DRIVE_D": "/"}, None, 255, "", "host root"),
        ]
        started = time.monotonic()
        self.run_table(cases)
        self.assertLess(time.monotonic() - started, 120)
        self.assertEqual((self.work / "R.TXT").read_bytes(), b'50% %PATH% "a b"\r\n')
        self.assertEqual((self.work / "TWO.TXT").read_bytes(), b"two\r\n")
        for head in ([], ["/c"], ["/x", "ECHO"], ["ECHO", "x"]):
            with self.subTest(head=head):
                self.assertEqual(self.run_dos(head=head), (255, "", usage))

    def test_an_emulator_killed_or_a_bridge_stopped_leaves_nothing(self):
        self.batch("LOOP.BAT", ":AGAIN", "GOTO AGAIN")
        for victim in ("emulator", "bridge"):
            with self.subTest(victim=victim):
                bridge = subprocess.Popen([str(DOS_BIN), "/c", "LOOP.BAT"], cwd=str(self.work),
                                          env=self.env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                deadline = time.monotonic() + 30
                while not children(bridge.pid) and time.monotonic() < deadline:
                    time.sleep(0.05)
                emulators = children(bridge.pid)
                self.assertEqual(len(emulators), 1)
                time.sleep(0.5)
                if victim == "emulator":
                    os.kill(emulators[0], signal.SIGKILL)
                    out, err = bridge.communicate(timeout=30)
                    self.assertEqual(bridge.returncode, 255)
                    self.assertEqual(out, b"")
                    self.assertIn(b"killed by signal 9", err)
                else:
                    bridge.send_signal(signal.SIGTERM)
                    bridge.communicate(timeout=30)
                    self.assertEqual(bridge.returncode, -signal.SIGTERM)
                self.assertFalse(alive(emulators[0]), "the emulator outlived the run")
                self.assertEqual(list(self.tmp.iterdir()), [])

    def test_movra_runs_the_dosdemo_scripts_in_dos(self):
        subprocess.run(["bash", str(SOURCE / "samples" / "make-packages"), str(self.drive_c)],
                       check=True, stdout=subprocess.DEVNULL)
        self.env.update(COMSPEC=str(DOS_BIN), PKGDIRS="C:\\PKGS;C:\\DOSPKGS")
        c = self.drive_c
        copied = "%s\n   1 File(s) copied.\n"
        greeted = "Hello from DOS!\ndosdemo: HELLO answered, greeted=yes\n"

        # depends.bat finds no corelib and writes needs.txt: not installed.
        self.assertRun(self.run_movra("dosdemo.zip", cwd=c), 1, "Running depends.bat....\n")
        self.assertFalse((self.dos / "packages" / "dosdemo.lst").exists())
        self.assertRun(self.run_movra("corelib.zip", cwd=c), 0)
        self.assertRun(self.run_movra("dosdemo.zip", cwd=c), 0,
                       "Running depends.bat....\nUnpacking....\nConfiguring....\n"
                       + copied % " DEMO.CFG" + greeted + "Package installed.\n")
        self.assertEqual((self.dos / "DOSDEMO.CFG").read_bytes(), b"greeting=on\r\n")
        self.assertFalse((self.dos / "packages" / "dosdemo" / "needs.txt").exists())
        self.assertRun(self.run_movra("/CONFIGURE", "dosdemo", cwd=c), 0,
                       "Configuring....\ndosdemo: keeping C:\\DOS\\DOSDEMO.CFG\n" + greeted
                       + "Configuration complete.\n")
        self.assertRun(self.run_movra("C:\\UPDATES\\dosdemo.zip", stdin="y", cwd=c), 0,
                       ask_version("1.0", "1.1", "y") + "Upgrading....\n"
                       + copied % " DOSDEMO.CFG" + "dosdemo: settings saved\n"
                       + "Package extracted\n" + copied % " DOSDEMO.SAV"
                       + "dosdemo: settings restored\n")
        self.assertFalse((self.dos / "DOSDEMO.SAV").exists())
        self.assertRun(self.run_movra("/DESC:Version", "dosdemo", cwd=c), 0, "1.1\n")
        self.assertRun(self.run_movra("/CHECK", "dosdemo", cwd=c), 0,
                       "Running depends.bat....\n"
                       "Dependencies met or there aren't dependencies.\n")

        # The installed program, run in DOS through the bridge.
        self.assertEqual(self.run_dos("HELLO", "42", cwd=c), (42, "Hello from DOS!\n", ""))
        self.assertEqual(self.run_dos(str(self.dos / "bin" / "hello.com"), cwd=c),
                         (0, "Hello from DOS!\n", ""))

        self.assertRun(self.run_movra("/REMOVE", "dosdemo", stdin="y", cwd=c), 0,
                       ask_remove("dosdemo", "y") + "dosdemo: removed C:\\DOS\\DOSDEMO.CFG\n")
        self.assertFalse((self.dos / "DOSDEMO.CFG").exists())
        self.assertFalse((self.dos / "bin" / "hello.com").exists())


if __name__ == "__main__":
    unittest.main()

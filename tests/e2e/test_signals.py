"""Interrupted runs: an interrupt, termination or hang-up during a question,
an unpacker, a script or a download ends MOVRA with 128+signal, the program
it waited for stopped, the terminal given back and no temporary file or
download folder left. And programs MOVRA starts inherit no handle of its own
besides the standard three."""

import fcntl
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import termios
import time
import unittest
from pathlib import Path

from movra_e2e import MOVRA_BIN, alive, SANITIZER_MARKS, MovraTestCase, drain, make_zip, package, tree

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
TEMP_NAME = re.compile(r"^[a-z][0-9]{5}(\.exe)?$", re.IGNORECASE)

# A program that notes its process number in PIDFILE and waits for long.
SLOW_PROGRAM = """#!/usr/bin/python3
import os, time
with open(%(pidfile)r, "a") as f:
    f.write("%%d\\n" %% os.getpid())
time.sleep(60)
"""

# A downloader that starts a helper in its own process group and waits.
SLOW_WGET = """#!/bin/sh
printf part > "$2"
sleep 60 &
echo $! >> %(pidfile)s
echo $$ >> %(pidfile)s
wait
"""


class SignalTest(MovraTestCase):

    def setUp(self):
        super().setUp()
        self.pidfile = self.logs / "pids"

    def pids(self):
        return [int(p) for p in self.pidfile.read_text().split()] if self.pidfile.exists() else []

    def start(self, *args, cwd=None, **popen):
        popen.setdefault("stdout", subprocess.DEVNULL)
        proc = subprocess.Popen([str(MOVRA_BIN), *args], cwd=str(cwd or self.repo), env=self.env,
                                stderr=subprocess.PIPE, **popen)
        self.addCleanup(self.reap, proc)
        return proc

    def reap(self, proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait(10)
        proc.stderr.close()
        for pid in self.pids():
            if alive(pid):
                os.kill(pid, signal.SIGKILL)

    def wait_for_pids(self, count, proc):
        deadline = time.time() + 20
        while len(self.pids()) < count:
            self.assertIsNone(proc.poll(), "movra ended before its program started")
            self.assertLess(time.time(), deadline, "the slow program never started")
            time.sleep(0.05)

    def check_ended(self, proc, sig, before_temp, folder):
        try:
            code = proc.wait(20)
        except subprocess.TimeoutExpired:
            self.fail("movra did not end on signal %d" % sig)
        err = proc.stderr.read().decode("latin-1")
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, err)
        self.assertEqual(code, 128 + sig, err)
        deadline = time.time() + 5
        while any(alive(p) for p in self.pids()) and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual([p for p in self.pids() if alive(p)], [], "a program was left running")
        self.assertEqual(tree(self.temp), before_temp, "a download folder was left in TEMP")
        left = [n for n in os.listdir(folder) if TEMP_NAME.match(n)]
        self.assertEqual(left, [], "a temporary file was left")

    def test_unpacker_script_and_download(self):
        self.write_standin("unzip", SLOW_PROGRAM % {"pidfile": str(self.pidfile)})
        self.write_standin("wget", SLOW_WGET % {"pidfile": shlex.quote(str(self.pidfile))})
        # FBC makes a program that waits: the script phase, with its
        # temporary program file in the package's folder.
        self.write_standin("fbc", (
            "#!/bin/sh\n"
            "cp %s \"$3\"\n"
            "chmod 755 \"$3\"\n") % shlex.quote(str(self.write_standin(
                "slow-program", SLOW_PROGRAM % {"pidfile": str(self.pidfile)}, folder=self.logs))))
        tools = self.tools_folder("unzip")
        make_zip(self.repo / "foo.zip", package("foo", files={"bin/foo.com": "f"}))
        make_zip(self.repo / "bas.zip", package("bas", files={"bin/bas.com": "b"},
                                                scripts={"install.bas": "PRINT 1\n"}))
        phases = [
            # phase, arguments, PATH, programs to wait for
            ("unpacker", ("foo.zip",), None, 1),
            ("script", ("bas.zip",), "%s:%s:/usr/bin:/bin" % (tools, self.bin), 1),
            ("download", ("http://127.0.0.1:9/net.zip",), None, 2),
        ]
        for phase, args, path, count in phases:
            for sig in SIGNALS:
                with self.subTest(phase=phase, signal=sig):
                    self.pidfile.unlink(missing_ok=True)
                    if path:
                        self.env["PATH"] = path
                    before = tree(self.temp)
                    proc = self.start(*args)
                    self.wait_for_pids(count, proc)
                    if phase == "script":
                        self.assertTrue([n for n in os.listdir(self.repo) if TEMP_NAME.match(n)], [str(p) for p in self.scratch.rglob("*") if TEMP_NAME.match(p.name)])
                    if phase == "download":
                        self.assertEqual(len(tree(self.temp)), 2)  # the folder and its file
                    os.kill(proc.pid, sig)
                    self.check_ended(proc, sig, before, self.repo)
                    self.env["PATH"] = "%s:/usr/bin:/bin" % self.bin
                    # What an interrupted install leaves in DOSDIR is not
                    # this test's matter: each case starts afresh.
                    shutil.rmtree(self.dos)
                    self.dos.mkdir()

    def test_question_on_a_terminal(self):
        make_zip(self.repo / "foo.zip", package("foo", files={"bin/foo.com": "f"}))
        self.assertRun(self.run_movra("foo.zip", cwd=self.repo), 0)
        for sig in SIGNALS:
            with self.subTest(signal=sig):
                master, slave = os.openpty()
                before = termios.tcgetattr(slave)

                def own_terminal():
                    os.setsid()
                    fcntl.ioctl(0, termios.TIOCSCTTY, 0)
                proc = self.start("/REMOVE", "foo", stdin=slave, stdout=slave, preexec_fn=own_terminal)
                output = b""
                deadline = time.time() + 20
                while b"(Y/N)? " not in output:
                    self.assertLess(time.time(), deadline, output)
                    if select.select([master], [], [], 0.5)[0]:
                        output += os.read(master, 4096)
                time.sleep(0.2)
                if sig == signal.SIGINT:
                    os.write(master, b"\x03")  # Ctrl-C on the terminal
                else:
                    os.kill(proc.pid, sig)
                self.check_ended(proc, sig, tree(self.temp), self.work)
                output += drain(master)
                self.assertEqual(termios.tcgetattr(slave), before, "terminal modes not restored")
                # The question's line is ended; nothing follows it.
                self.assertTrue(output.endswith(b"(Y/N)? \r\n") or output.endswith(b"(Y/N)? ^C\r\n"),
                                output)
                os.close(slave)
                os.close(master)
                self.assertTrue((self.dos / "bin/foo.com").exists())


class InheritedHandleTest(MovraTestCase):
    """`movra FOO.ZIP | tee log` with scripts that leave a program running:
    the reader sees the end of MOVRA's output when MOVRA ends."""

    def test_reader_sees_the_end_when_movra_ends(self):
        pidfile = self.logs / "pids"
        self.write_standin("command", (
            "#!/bin/sh\n"
            "sleep 30 </dev/null >/dev/null 2>&1 &\n"
            "echo $! >> %s\n") % shlex.quote(str(pidfile)))
        make_zip(self.repo / "foo.zip", package("foo", files={"bin/foo.com": "f"}, scripts={
            "depends.bat": "ECHO\r\n", "install.bat": "ECHO\r\n"}))
        for stderr in ("pipe", "apart"):
            with self.subTest(stderr=stderr):
                shutil.rmtree(self.dos)
                self.dos.mkdir()
                pidfile.write_text("")
                proc = subprocess.Popen(
                    [str(MOVRA_BIN), "foo.zip"], cwd=str(self.repo), env=self.env,
                    stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT if stderr == "pipe" else subprocess.DEVNULL)
                try:
                    began = time.time()
                    output = b""
                    while True:
                        left = began + 15 - time.time()
                        self.assertGreater(left, 0, "the pipe stayed open behind MOVRA: %r" % output)
                        if select.select([proc.stdout], [], [], left)[0]:
                            chunk = os.read(proc.stdout.fileno(), 4096)
                            if not chunk:
                                break
                            output += chunk
                    self.assertEqual(proc.wait(10), 0, output)
                    self.assertIn(b"Package installed.", output)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait(10)
                    proc.stdout.close()
                    for pid in (int(p) for p in pidfile.read_text().split()):
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                    pidfile.unlink()


if __name__ == "__main__":
    unittest.main()

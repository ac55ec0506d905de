"""Questions asked on a terminal: one key without Enter, keys typed ahead
of a question discarded, and the terminal left as it was found."""

import os
import select
import subprocess
import termios
import time
import unittest

from movra_e2e import MOVRA_BIN, SANITIZER_MARKS, MovraTestCase, drain, make_zip, package


class TerminalTest(MovraTestCase):

    def setUp(self):
        super().setUp()
        make_zip(self.repo / "foo.zip", package("foo", files={"bin/foo.com": "f"}))
        self.assertRun(self.run_movra("foo.zip", cwd=self.repo), 0)

    def spawn(self, *args):
        """Runs movra with a terminal as standard input and output."""
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.slave = slave
        self.modes_before = termios.tcgetattr(slave)
        proc = subprocess.Popen([str(MOVRA_BIN), *args], stdin=slave, stdout=slave,
                                stderr=subprocess.PIPE, cwd=str(self.work), env=self.env)
        self.addCleanup(self.reap, proc)
        self.output = b""
        return master, proc

    def reap(self, proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait(10)
        proc.stderr.close()
        os.close(self.slave)

    def read_until(self, master, text, timeout=20):
        deadline = time.time() + timeout
        while text.encode() not in self.output:
            left = deadline - time.time()
            self.assertGreater(left, 0, "no %r on the terminal; got %r" % (text, self.output))
            ready, _, _ = select.select([master], [], [], left)
            if ready:
                try:
                    self.output += os.read(master, 4096)
                except OSError:
                    break

    def finish(self, master, proc, timeout=20):
        try:
            code = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail("movra still waits (for Enter?); terminal shows %r" % self.output)
        self.output += drain(master)
        err = proc.stderr.read().decode("latin-1")
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, err)
        self.assertEqual(termios.tcgetattr(self.slave), self.modes_before,
                         "terminal modes not restored")
        return code

    def test_one_key_answers_without_enter(self):
        master, proc = self.spawn("/REMOVE", "foo")
        self.read_until(master, "Remove the foo (Y/N)? ")
        os.write(master, b"y")
        self.assertEqual(self.finish(master, proc), 0, self.output)
        self.assertFalse((self.dos / "bin" / "foo.com").exists())

    def test_keys_typed_ahead_are_discarded(self):
        master, proc = self.spawn("/REMOVE", "foo")
        os.write(master, b"y")
        self.read_until(master, "Remove the foo (Y/N)? ")
        time.sleep(0.3)
        os.write(master, b"n")
        self.assertEqual(self.finish(master, proc), 5, self.output)
        self.assertIn(b"Aborting....", self.output)
        self.assertTrue((self.dos / "bin" / "foo.com").exists())

    def test_key_wait_does_not_echo(self):
        master, proc = self.spawn("/HE")
        self.read_until(master, "Press any key...")
        os.write(master, b"Q")
        self.assertEqual(self.finish(master, proc), 255, self.output)
        after = self.output.split(b"Press any key...", 1)[1]
        self.assertTrue(after.lstrip(b"\r\n").startswith(b"Exit codes:"), self.output)


if __name__ == "__main__":
    unittest.main()

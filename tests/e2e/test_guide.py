"""The README's Guide as a reader follows it, so that it cannot drift from
the program: its shell commands, as spelled there, one after the other in
one bash from a fresh tree (the repository's files beside the build under
test) with a scratch HOME; then "A first session in DOS", its host commands
on the files the Debian package installs, and its lines typed into DOSBox
through build/movra-dos. The session's UNZIP.EXE is the test kit's, a test
double that reads stored members only, as the sample ZIPs are.

"Repositories" serves its folder with a web server on the loopback address:
its port is one that is free here, in place of the Guide's, so that runs
side by side do not clash, and the server goes with the shell's process
group however the run ends. Its DOSBox session is typed after the Guide's
shell commands, on the tree they left.

The Debian package's own section builds a release tree and installs
system-wide; test_debian.py makes and checks the package instead."""

import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest
from pathlib import Path

from movra_e2e import CLEARED, SANITIZER_MARKS, SOURCE, SYSTEM_PATH, MOVRA_BIN, InOrderMixin

DOS_BIN = Path(os.environ.get("MOVRA_DOS_BIN") or SOURCE / "build" / "movra-dos")
BUILD = Path(os.environ.get("MOVRA_BUILD") or SOURCE / "build")
HAVE_DOSBOX = shutil.which("dosbox") is not None
NOT_RUN_HERE = "Installing from the Debian package"
DOS_SESSION = "A first session in DOS"
REPOSITORIES = "Repositories"
# The web server's port as the Guide gives it.
GUIDE_PORT = "8642"
# What the Debian package puts under /usr, made here by cmake --install.
PACKAGE_ROOT = "/usr/share/movra"


def guide_sections():
    """(title, text) of every ### section of the README's ## Guide."""
    text = (SOURCE / "README.md").read_text()
    guide = re.search(r"^## Guide\n(.*?)(?=^## |\Z)", text, re.M | re.S).group(1)
    return re.findall(r"^### (.+?)\n(.*?)(?=^### |\Z)", guide, re.M | re.S)


def blocks(text, language):
    """The lines of each fenced block of the language, in order."""
    return [b.splitlines() for b in re.findall(r"^```%s\n(.*?)^```" % language, text, re.M | re.S)]


def commands(lines):
    """The command lines of a shell block: continued lines joined, blank
    lines and whole-line comments left out."""
    found, pending = [], ""
    for line in lines:
        if line.endswith("\\"):
            pending += line[:-1]
            continue
        line, pending = pending + line, ""
        if line.strip() and not line.lstrip().startswith("#"):
            found.append(line)
    return found


def expected_code(command):
    """The exit code the Guide says the line ends with, 0 unless a comment
    names one."""
    said = re.search(r"#.*\bexit code (\d+)", command)
    return int(said.group(1)) if said else 0


def script(lines, tree):
    """A bash script that runs the lines in the tree, each printed first,
    and stops at the first one whose exit code is not the expected."""
    out = ["cd %s" % shlex.quote(str(tree))]
    for line in lines:
        code = expected_code(line)
        out += ["printf '$ %%s\\n' %s" % shlex.quote(line), line,
                "rc=$?; [ $rc -eq %d ] || { printf 'guide: exit code %%s, not %d: %%s\\n' \"$rc\" %s >&2; exit 1; }"
                % (code, code, shlex.quote(line))]
    return "\n".join(out) + "\n"


def free_port():
    """A TCP port of the loopback address that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return str(probe.getsockname()[1])


def help_banner(catalog, encoding):
    """The first help line of a catalog, as printed."""
    text = Path(catalog).read_bytes().decode(encoding)
    return re.search(r"^0\.1:(.*?)\\n\r?$", text, re.M).group(1)


@unittest.skipUnless(HAVE_DOSBOX, "dosbox is not installed")
class GuideTest(InOrderMixin, unittest.TestCase):
    maxDiff = None

    def setUp(self):
        for needed in (MOVRA_BIN, DOS_BIN):
            if not Path(needed).is_file():
                self.fail("%s is missing" % needed)
        self.scratch = Path(tempfile.mkdtemp(prefix="movra-guide-"))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.home = self.scratch / "home"
        self.home.mkdir()
        (self.scratch / "tmp").mkdir()
        self.tree = self.fresh_tree()
        self.env = {k: v for k, v in os.environ.items()
                    if k not in CLEARED and not k.startswith("MOVRA")}
        self.env.update(HOME=str(self.home), PATH=SYSTEM_PATH, TMPDIR=str(self.scratch / "tmp"))
        self.sections = dict(guide_sections())

    def fresh_tree(self):
        """The repository as a fresh clone has it, with build/ holding the
        programs under test: the README's paths lead to them."""
        tree = self.scratch / "movra"
        (tree / "build").mkdir(parents=True)
        for entry in SOURCE.iterdir():
            if not entry.name.startswith(("build", ".")):
                (tree / entry.name).symlink_to(entry)
        (tree / "build" / "movra").symlink_to(MOVRA_BIN)
        (tree / "build" / "movra-dos").symlink_to(DOS_BIN)
        (tree / "build" / "movra-index").symlink_to(BUILD / "movra-index")
        (tree / "build" / "dos").symlink_to(BUILD / "dos")
        return tree

    def run_script(self, lines):
        # A process group of its own: what the lines start in the
        # background (a web server) goes with it, however they end.
        proc = subprocess.Popen(["bash", "-c", script(lines, self.tree)], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env, start_new_session=True)
        self.addCleanup(self.end_group, proc.pid)
        try:
            stdout, stderr = proc.communicate(timeout=600)
        except subprocess.TimeoutExpired:
            self.end_group(proc.pid)
            stdout, stderr = proc.communicate()
        transcript = (stdout + stderr).decode("utf-8", "replace")
        self.assertEqual(proc.returncode, 0, transcript)
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, transcript)
        return transcript

    @staticmethod
    def end_group(pgid):
        try:
            os.killpg(pgid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def type_in_dosbox(self, text):
        """Types the section's DOSBox session through build/movra-dos, with
        the test kit's UNZIP.EXE where the text says to put UNZIP.EXE and a
        Y for each key it says to press: its MOUNT lines map the drives, and
        the line after them makes C: current. What DOS printed, and the
        host folder of C:."""
        session = [line for block in blocks(text, "bat") for line in block if line.strip()]
        drives = {}
        while session and session[0].upper().startswith("MOUNT "):
            mount = re.fullmatch(r"MOUNT ([A-Z]) (\S+)", session.pop(0))
            self.assertIsNotNone(mount, "the session mounts as MOUNT X FOLDER")
            drives[mount.group(1)] = Path(mount.group(2).replace("~", str(self.home), 1))
        self.assertIn("C", drives, "the session mounts C:")
        self.assertEqual(session.pop(0), "C:")
        kit_unzip = BUILD / "dos" / "testkit" / "UNZIP.EXE"
        for needed in (BUILD / "dos" / "MOVRA.EXE", kit_unzip):
            if not needed.is_file():
                self.fail("%s is missing" % needed)
        # The reader puts UNZIP.EXE where the text says; the test double
        # stands in for it.
        folder = re.search(r"Put `UNZIP\.EXE`.*?into `([^`]+)`", text, re.S).group(1)
        shutil.copy(kit_unzip, Path(folder.replace("~", str(self.home), 1)) / "UNZIP.EXE")

        # MOUNT and C: are the bridge's: it mounts the drives and starts there.
        typed = self.scratch / "typed"
        typed.mkdir(exist_ok=True)
        (typed / "SESSION.BAT").write_bytes(
            "".join(line + "\r\n" for line in ["@ECHO OFF"] + session).encode("latin-1"))
        keys = self.scratch / "keys"
        keys.write_text("y" * len(re.findall(r"press\s+`Y`", text)))
        env = dict(self.env, MOVRA_DRIVE_S=str(typed), MOVRA_DOS_STDIN=str(keys))
        env.update(("MOVRA_DRIVE_" + letter, str(folder)) for letter, folder in drives.items())
        proc = subprocess.run([str(DOS_BIN), "/c", "S:\\SESSION.BAT"], capture_output=True,
                              cwd=str(drives["C"]), env=env, timeout=300)
        out = proc.stdout.decode("cp437")
        self.assertEqual(proc.stderr.decode("latin-1"), "", out)
        return out, drives["C"]

    def test_the_guide_runs_as_written(self):
        port = free_port()
        lines = [line.replace(GUIDE_PORT, port) for title, text in guide_sections()
                 if title not in (NOT_RUN_HERE, DOS_SESSION)
                 for block in blocks(text, "sh") for line in commands(block)]
        self.assertGreater(len(lines), 15, "the Guide's commands were not found")
        transcript = self.run_script(lines)
        web = "CORVANE=http://127.0.0.1:%s/corvane/" % port
        corelib = "corelib 1.0 (installed 1.1) - Shared routines used by the Corvane sample programs.\n"
        greet = ("greet 2.3 - Prints a friendly greeting. Needs corelib; writes its settings to"
                 " %DOSDIR%\\GREET.CFG when it is installed.\n")
        dosdemo = "A real DOS program and batch scripts that run in DOSBox.\n"
        # What the comments promise, in the order the Guide gives it.
        self.assertInOrder(transcript, [
            'This package needs "corelib" installed', "Proceed (Y/N)? y",
            "Are you sure? Remove the greet (Y/N)? y", help_banner(SOURCE / "nls" / "de" / "MOVRA", "utf-8"),
            "dosdemo: HELLO answered, greeted=yes", "Hello from DOS!\n3\n",
            # Repositories: the index served, /LOOK, by name, /UP, a mirror.
            "Format: 1\nOrigin: CORVANE\nDate: ",
            web + ":\n" + corelib + "dosdemo 1.0 (installed 1.0) - " + dosdemo + greet
            + "notes 0.9 - Release notes of the Corvane sample set.\n",
            web + ":\n" + corelib + greet,
            'This package recommends "notes"', "Package installed.\n",
            "All packages are up to date.\n",
            "Proceed (Y/N)? y", "Upgrading....\n", "Package extracted\n",
            "Repository %s not used: its index cannot be read.\n" % web
            + "CORVANE=E:\\CORVANE:\ndosdemo 1.1 (installed 1.1) - " + dosdemo])
        dos = self.home / "dosbox" / "c" / "CORVANE"
        self.assertEqual(self.installed(dos), ["corelib", "dosdemo", "greet"])
        lsm = next(p for p in (dos / "appinfo").iterdir() if p.name.lower() == "dosdemo.lsm")
        self.assertRegex(lsm.read_text(), r"(?m)^Version:\s*1\.1\s*$")
        self.assertEqual(list((self.home / "www").rglob("*.sec")), [], "the secret key is served")

        # The section's DOSBox session, on the tree the commands left.
        out, _ = self.type_in_dosbox(self.sections[REPOSITORIES])
        self.assertInOrder(out, [
            "CORVANE=E:\\CORVANE:\n", "corelib 1.0 (installed 1.1) - ", "greet 2.3 (installed 2.3) - ",
            "notes 0.9 - ", "Package installed.\n", "All packages are up to date.\n"])
        self.assertEqual(self.installed(dos), ["corelib", "dosdemo", "greet", "notes"])

    @staticmethod
    def installed(dos):
        return sorted(p.name.lower() for p in (dos / "packages").iterdir() if p.is_dir())

    def test_a_first_session_in_dos(self):
        text = self.sections[DOS_SESSION]
        # The package's files, where the Debian package puts them.
        stage = self.scratch / "stage"
        subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(stage / "usr")],
                       check=True, capture_output=True, timeout=120)
        host = [line.replace(PACKAGE_ROOT, str(stage) + PACKAGE_ROOT)
                for block in blocks(text, "sh") for line in commands(block)]
        self.assertTrue(host, "the session's host commands were not found")
        self.run_script(host)

        out, drive_c = self.type_in_dosbox(text)
        self.assertInOrder(out, [
            "Package installed.\n", "Running depends.bat....\n", "Hello from DOS!\n",
            "Package installed.\n", "CORELIB\nDOSDEMO\n", "Hello from DOS!\n",
            "Are you sure? Remove the DOSDEMO (Y/N)? y", "CORELIB\n",
            help_banner(BUILD / "dos" / "NLS" / "DE" / "MOVRA", "cp437")])
        store = drive_c / "CORVANE" / "PACKAGES"
        self.assertEqual(sorted(p.name for p in store.iterdir() if p.is_dir()), ["CORELIB"])
        self.assertFalse((drive_c / "CORVANE" / "DOSDEMO.CFG").exists())

if __name__ == "__main__":
    unittest.main()

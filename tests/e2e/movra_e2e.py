"""Shared harness of the end-to-end tests: build/movra in a scratch DOS tree.

Every test gets a fresh folder under /tmp with drive C: mapped to its
subfolder c/ (never the host root), DOSDIR=C:\\DOS, TEMP=C:\\TMP, a stand-in
command interpreter as COMSPEC, PATH=<stand-ins>:/usr/bin:/bin, and no
MOVRA, LANG, NLSPATH, PKGDIRS, UNZIP, UNZIPOPT or other drive mapping from
the caller's environment. Two canary folders lie outside DOSDIR (one beside
drive C:, one on it); they and /dev/null must be unchanged after the test.

The real unzip, 7za, wget, bwbasic, perl, python and rexx do the work; only
the command interpreter, FBC and HTGET are stand-ins written per test.
"""

import functools
import hashlib
import http.server
import os
import select
import shlex
import shutil
import ssl
import stat
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile
from pathlib import Path

SOURCE = Path(os.environ.get("MOVRA_SOURCE") or Path(__file__).resolve().parents[2])
MOVRA_BIN = Path(os.environ.get("MOVRA_BIN") or SOURCE / "build" / "movra")
COMMAND_STANDIN = SOURCE / "samples" / "bin" / "command"
SYSTEM_PATH = "/usr/bin:/bin"

# Variables that would change what MOVRA or the programs it runs do.
CLEARED = {
    "MOVRA", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "NLSPATH", "PKGDIRS",
    "UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT", "DOSDIR", "COMSPEC", "TEMP",
    "TMP", "TMPDIR", "WGETRC", "http_proxy", "https_proxy", "ftp_proxy",
    "no_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY",
    "NO_PROXY", "ALL_PROXY", "PYTHONPATH", "PYTHONSTARTUP", "REGINA_MACROS",
}

SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer",
                   "runtime error:")

# The help lines 0.1-0.17 and the exit-code table 0.18-0.31, as printed.
HELP_LINES = [
    "Installs Corvane packages both in specialized format and regular format.\n",
    "Syntax: MOVRA [/INSTALL] [/REMOVE] [/CHECK] [/CONFIGURE] [/E] PKGX.ZIP ...\n",
    "   /INSTALL\t   Installation mode; install package (default)\n",
    "   /REMOVE\t\tRemoval mode; remove package\n",
    "   /CHECK\t\t Checking mode; check dependencies of package\n",
    "   /CONFIGURE\t Configuration mode; configure package\n",
    "   /DESC[:FIELD]  View the description from an LSM.  Field (optional) would\n",
    "\t\t\t\t  be field of the LSM to print.  LSMs are searched for in\n",
    "\t\t\t\t  the current directory first, otherwise in %DOSDIR%\\APPINFO\n",
    "   /DISPLAY\t   List all installed packages matching argument\n",
    "   /E\t\t\t Extract only, do not check dependencies (unless already\n",
    "\t\t\t\t  installed), do not configure\n",
    "   /B\t\t\t Be backwards compatible with movra.bat\n",
    "   /S[:|=]ARG\t Switch ARG's backslashes to forward slashes\n",
    "   /[-]F|/[-]Y\tForce; Don't ask questions (POSSIBLY DANGEROUS)\n",
    "   /?[E]|/H[E]\tThis help; /?E or /HE prints extended help\n",
    "   PKGX.ZIP\t   The package to install; multiple names / wildcards accepted\n",
]
EXIT_CODE_LINES = [
    "Exit codes:\n",
    "   255\t\t\tInvalid path\n",
    "   0\t\t\t  No problems\n",
    "   1\t\t\t  Unresolved dependencies\n",
    "   2\t\t\t  Invalid name\n",
    "   3\t\t\t  Invalid environment variables\n",
    "   4\t\t\t  Invalid options or arguments\n",
    "   5\t\t\t  Aborted by user\n",
    "   6\t\t\t  Unpacker not in path\n",
    "   7\t\t\t  Insufficient memory\n",
    "   8\t\t\t  Not all files could be removed\n",
    "   9\t\t\t  Failure extracting\n",
    "   10\t\t\t Switch successful\n",
    "   11\t\t\t Switch failed\n",
]


def answered(key):
    """What a question's answer leaves on standard output: the echoed key,
    then a line feed and a carriage return."""
    return key + "\n\r"


def ask_remove(name, key):
    return "Are you sure? Remove the %s (Y/N)? " % name + answered(key)


def ask_needs(name, key):
    return 'This package needs "%s" installed\nInstall (Y/N)? ' % name + answered(key)


def ask_conflict(name, key):
    return 'This package conflicts with "%s"\nRemove (Y/N)? ' % name + answered(key)


def ask_version(installed, new, key):
    return ('The version of the installed package is "%s"\n'
            'and the version to be installed is "%s".\nProceed (Y/N)? '
            % (installed, new)) + answered(key)


class Result:
    def __init__(self, args, code, out, err):
        self.args = args
        self.code = code
        self.out = out
        self.err = err

    def __repr__(self):
        return "movra %s -> exit %s\n--- stdout ---\n%s--- stderr ---\n%s" % (
            " ".join(self.args), self.code, self.out, self.err)


# ---- packages ----------------------------------------------------------------

def lsm(name, version, description="A sample package.", **fields):
    """An LSM file of the usual layout."""
    lines = ["Begin3", "Title:          %s" % name, "Version:        %s" % version,
             "Entered-date:   2024-05-01"]
    lines.append("Description:    %s" % description)
    for key, value in fields.items():
        lines.append("%s:%s%s" % (key.replace("_", "-"), " " * max(1, 15 - len(key)), value))
    lines += ["Keywords:       corvane, sample", "Copying-policy: GPL", "End"]
    return "\r\n".join(lines) + "\r\n"


def package(name, version="1.0", files=None, scripts=None, description="A sample package.",
            lsm_text=None):
    """Members of a package archive: appinfo/NAME.lsm, the content files
    (path -> text) and the package's own records under packages/NAME/."""
    members = {"appinfo/%s.lsm" % name: lsm_text if lsm_text is not None
               else lsm(name, version, description)}
    for path, content in (files or {}).items():
        members[path] = content
    for script, content in (scripts or {}).items():
        members["packages/%s/%s" % (name, script)] = content
    return members


def foo_v1(scripts=None):
    """Version 1.0 of the package FOO that several tests upgrade and remove;
    scripts beside its remove.bat as given."""
    return package("foo", "1.0", files={
        "bin/foo.com": "foo 1.0",
        "doc/foo/readme.txt": "read me 1.0",
        "doc/foo/old.txt": "only in 1.0",
    }, scripts={"remove.bat": "@ECHO OFF\r\nECHO removing foo 1.0\r\n", **(scripts or {})})


def foo_v2(scripts=None):
    """Version 2.0 of FOO: one file changed, one gone, one new."""
    return package("foo", "2.0", files={
        "bin/foo.com": "foo 2.0",
        "doc/foo/readme.txt": "read me 2.0",
        "doc/foo/new.txt": "new in 2.0",
    }, scripts={"remove.bat": "@ECHO OFF\r\nECHO removing foo 2.0\r\n", **(scripts or {})})


def _as_bytes(content):
    return content if isinstance(content, bytes) else content.encode("latin-1")


def _stage(members, folder):
    """Writes the members into a folder; a value of None makes a directory."""
    for path, content in members.items():
        target = folder / path
        if content is None:
            target.mkdir(parents=True, exist_ok=True)
        else:
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(_as_bytes(content))
    return sorted({p.split("/")[0] for p in members})


def make_zip(archive, members):
    """A ZIP archive made by the real zip, with directory entries, as a
    package builder makes it."""
    archive = Path(archive)
    archive.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="movra-stage-") as stage:
        tops = _stage(members, Path(stage))
        tmp = Path(stage) / "out.zip"
        subprocess.run(["zip", "-q", "-r", "-X", str(tmp), "--"] + tops, cwd=stage,
                       check=True, stdout=subprocess.DEVNULL)
        shutil.copyfile(tmp, archive)
    return archive


def make_raw_zip(archive, members):
    """A ZIP archive holding exactly the given member names, hostile ones
    (../, absolute) included; python's zipfile writes names as given."""
    archive = Path(archive)
    archive.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for path, content in members.items():
            info = zipfile.ZipInfo(path, date_time=(2024, 5, 1, 12, 0, 0))
            if content is None:
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                z.writestr(info, _as_bytes(content))
    return archive


def make_7z(archive, members, extra_args=()):
    """A 7z archive made by the real 7za."""
    archive = Path(archive)
    archive.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="movra-stage-") as stage:
        tops = _stage(members, Path(stage))
        tmp = Path(stage) / "out.7z"
        subprocess.run(["7za", "a", "-bd", "-t7z", *extra_args, str(tmp), "--"] + tops,
                       cwd=stage, check=True, stdout=subprocess.DEVNULL)
        shutil.copyfile(tmp, archive)
    return archive


def make_archive(kind, archive, members):
    return make_zip(archive, members) if kind == "zip" else make_7z(archive, members)


# ---- trees ---------------------------------------------------------------------

def tree(root):
    """Every entry under root: relative path -> 'dir', ('file', sha1, mode)
    or ('link', target). Links are not followed."""
    root = Path(root)
    found = {}
    if not root.exists():
        return found
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = Path(dirpath) / name
            rel = str(full.relative_to(root))
            st = full.lstat()
            if stat.S_ISLNK(st.st_mode):
                found[rel] = ("link", os.readlink(full))
            elif stat.S_ISDIR(st.st_mode):
                found[rel] = "dir"
            else:
                found[rel] = ("file", hashlib.sha1(full.read_bytes()).hexdigest(),
                              stat.S_IMODE(st.st_mode))
    return found


def alive(pid):
    """True while the process runs (a zombie counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def find_nocase(folder, name):
    """The entry of folder whose name equals name without regard to case."""
    folder = Path(folder)
    if not folder.is_dir():
        return None
    for entry in folder.iterdir():
        if entry.name.lower() == name.lower():
            return entry
    return None


def dos_attributes(path):
    """The DOS attribute bits kept in user.DOSATTRIB, or None when the file
    system keeps none."""
    try:
        raw = os.getxattr(str(path), "user.DOSATTRIB")
    except OSError:
        return None
    text = raw.split(b"\0")[0].decode("ascii", "replace").strip()
    try:
        return int(text, 16)
    except ValueError:
        return None


# ---- HTTP ----------------------------------------------------------------------

class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def start_server(testcase, handler, tls=None):
    """An HTTP server with this handler on 127.0.0.1 for the rest of the
    test, or https with tls = (certificate, key); returns the server and
    its base URL."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    scheme = "http"
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(str(tls[0]), str(tls[1]))
        server.socket = context.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()

    def stop():
        server.shutdown()
        server.server_close()
        thread.join(10)
    testcase.addCleanup(stop)
    return server, "%s://127.0.0.1:%d" % (scheme, server.server_address[1])


def serve_folder(testcase, folder, tls=None):
    """Serves folder over HTTP on 127.0.0.1 for the rest of the test, or
    over https with tls = (certificate, key); returns the base URL."""
    return start_server(testcase, functools.partial(_QuietHandler, directory=str(folder)), tls)[1]


def with_overrides(env, overrides):
    """A copy of env with overrides applied; a value of None removes the
    variable."""
    result = dict(env)
    for key, value in (overrides or {}).items():
        if value is None:
            result.pop(key, None)
        else:
            result[key] = value
    return result


def drain(fd, timeout=0.2):
    """What a pty or pipe still holds, read until it stays quiet."""
    data = b""
    while select.select([fd], [], [], timeout)[0]:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


# ---- the test case -------------------------------------------------------------

class InOrderMixin:
    """assertInOrder for tests that hold a whole transcript against what a
    document promises."""

    def assertInOrder(self, out, promised):
        """Each text of promised in out, one after the other."""
        at = 0
        for text in promised:
            found = out.find(text, at)
            self.assertNotEqual(found, -1, "%r not where it is promised:\n%s" % (text, out))
            at = found + len(text)


class MovraTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        if not MOVRA_BIN.is_file():
            self.fail("no program at %s (set MOVRA_BIN)" % MOVRA_BIN)
        self.scratch = Path(tempfile.mkdtemp(prefix="movra-e2e-"))
        self.addCleanup(self._remove_scratch)
        self.drive_c = self.scratch / "c"
        self.dos = self.drive_c / "DOS"
        self.work = self.drive_c / "WORK"
        self.repo = self.drive_c / "REPO"
        self.temp = self.drive_c / "TMP"
        self.bin = self.scratch / "bin"
        self.logs = self.scratch / "log"
        for folder in (self.dos, self.work, self.repo, self.temp, self.bin, self.logs,
                       self.scratch / "home"):
            folder.mkdir(parents=True)

        # Canaries: one beside drive C:, one on it outside DOSDIR.
        self.canary = self.scratch / "canary"
        self.drive_canary = self.drive_c / "CANARY"
        for folder in (self.canary, self.drive_canary):
            (folder / "sub").mkdir(parents=True)
            (folder / "keep.txt").write_text("do not touch\n")
            (folder / "sub" / "deep.txt").write_text("do not touch either\n")
        self._canaries = {c: tree(c) for c in (self.canary, self.drive_canary)}
        self.addCleanup(self._check_canaries)

        self.write_command_standin()
        env = {k: v for k, v in os.environ.items()
               if k not in CLEARED and not k.startswith("MOVRA")}
        env.update({
            "MOVRA_DRIVE_C": str(self.drive_c),
            "DOSDIR": "C:\\DOS",
            "COMSPEC": str(self.bin / "command"),
            "TEMP": "C:\\TMP",
            "PATH": "%s:%s" % (self.bin, SYSTEM_PATH),
            "HOME": str(self.scratch / "home"),
        })
        self.env = env

    def _remove_scratch(self):
        for dirpath, dirnames, _ in os.walk(self.scratch):
            for name in dirnames:
                try:
                    os.chmod(os.path.join(dirpath, name), 0o755)
                except OSError:
                    pass
        shutil.rmtree(self.scratch, ignore_errors=True)

    def _check_canaries(self):
        for folder, before in self._canaries.items():
            self.assertEqual(tree(folder), before, "canary %s changed" % folder)
        st = os.stat("/dev/null")
        self.assertTrue(stat.S_ISCHR(st.st_mode), "/dev/null is no longer a device")

    # -- stand-ins --

    def write_standin(self, name, body, folder=None):
        """An executable stand-in program in the stand-in folder."""
        path = Path(folder or self.bin) / name
        path.write_text(body)
        path.chmod(0o755)
        return path

    def write_command_standin(self):
        """COMSPEC: records its arguments, then runs the shipped stand-in
        interpreter."""
        log = self.logs / "command.log"
        self.write_standin("command", (
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '[%%s]' \"$a\"; done >> %s\n"
            "echo >> %s\n"
            "exec /bin/bash %s \"$@\"\n") % (shlex.quote(str(log)), shlex.quote(str(log)),
                                             shlex.quote(str(COMMAND_STANDIN))))

    def write_fbc_standin(self):
        """FBC: "FBC SCRIPT -x PROGRAM" makes PROGRAM in the current
        directory, a program that runs the script with bwbasic."""
        return self.write_standin("fbc", (
            "#!/usr/bin/python3\n"
            "import os, shlex, sys\n"
            "with open(%r, 'a') as log:\n"
            "    log.write(''.join('[%%s]' %% a for a in sys.argv[1:]) + '|' + os.getcwd() + '\\n')\n"
            "if len(sys.argv) != 4 or sys.argv[2] != '-x':\n"
            "    sys.exit(1)\n"
            "with open(sys.argv[3], 'w') as prog:\n"
            "    prog.write('#!/bin/sh\\nexec /usr/bin/bwbasic %%s\\n' %% shlex.quote(sys.argv[1]))\n"
            "os.chmod(sys.argv[3], 0o755)\n") % str(self.logs / "fbc.log"))

    def write_htget_standin(self):
        """HTGET: "HTGET URL -o FILE" downloads URL into FILE."""
        return self.write_standin("htget", (
            "#!/usr/bin/python3\n"
            "import sys, urllib.request\n"
            "with open(%r, 'a') as log:\n"
            "    log.write(''.join('[%%s]' %% a for a in sys.argv[1:]) + '\\n')\n"
            "if len(sys.argv) != 4 or sys.argv[2] != '-o':\n"
            "    sys.exit(2)\n"
            "try:\n"
            "    data = urllib.request.urlopen(sys.argv[1], timeout=20).read()\n"
            "except Exception:\n"
            "    sys.exit(1)\n"
            "with open(sys.argv[3], 'wb') as out:\n"
            "    out.write(data)\n") % str(self.logs / "htget.log"))

    def log_lines(self, name):
        path = self.logs / name
        return path.read_text().splitlines() if path.exists() else []

    def tools_folder(self, *names):
        """A folder holding links to the named real programs only, for runs
        whose PATH must lack the others."""
        folder = self.scratch / "tools"
        folder.mkdir(exist_ok=True)
        for name in names:
            found = shutil.which(name, path=SYSTEM_PATH)
            self.assertIsNotNone(found, "%s is not installed" % name)
            (folder / name).symlink_to(found)
        return folder

    # -- paths --

    def host(self, dos_path):
        """The host path of a C: path such as C:\\DOS\\APPINFO."""
        assert dos_path[:2].upper() == "C:", dos_path
        rest = dos_path[2:].replace("\\", "/").lstrip("/")
        return self.drive_c / rest if rest else self.drive_c

    def installed_files(self):
        """DOSDIR's tree without the package store."""
        return {k: v for k, v in tree(self.dos).items()
                if k != "packages" and not k.startswith("packages/")}

    # -- running --

    def run_movra(self, *args, stdin=None, cwd=None, env=None, timeout=120):
        """Runs build/movra; stdin holds the keys (bytes or str, each byte one
        key), None gives an empty input. env entries override the test's
        environment; a value of None removes the variable."""
        run_env = with_overrides(self.env, env)
        if isinstance(stdin, str):
            stdin = stdin.encode("latin-1")
        proc = subprocess.run([str(MOVRA_BIN), *args], input=stdin or b"",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=str(cwd or self.work), env=run_env, timeout=timeout)
        result = Result(list(args), proc.returncode, proc.stdout.decode("latin-1"),
                        proc.stderr.decode("latin-1"))
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, result.err, "sanitizer report:\n%r" % result)
        return result

    def assertRun(self, result, code, out=None):
        """Exit code and, when given, the whole standard output."""
        if out is not None:
            self.assertEqual(result.out, out, "\n%r" % result)
        self.assertEqual(result.code, code, "\n%r" % result)

    def assertOutputOrder(self, result, *pieces):
        """The pieces appear in standard output in this order."""
        pos = 0
        for piece in pieces:
            found = result.out.find(piece, pos)
            self.assertNotEqual(found, -1, "%r not found in order after position %d\n%r"
                                % (piece, pos, result))
            pos = found + len(piece)

    # -- packages in the repository folder --

    def add_package(self, kind, name, members, folder=None, lsm_beside=True):
        """Builds NAME.zip or NAME.7z into folder (default C:\\REPO) with its
        LSM beside it, as a package repository keeps them."""
        folder = Path(folder or self.repo)
        archive = make_archive(kind, folder / ("%s.%s" % (name, kind)), members)
        lsm_member = "appinfo/%s.lsm" % name
        if lsm_beside and lsm_member in members:
            (folder / ("%s.lsm" % name)).write_bytes(_as_bytes(members[lsm_member]))
        return archive


def main():
    unittest.main(verbosity=2)


if __name__ == "__main__":
    sys.exit(main())

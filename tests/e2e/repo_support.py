"""Package repositories for the end-to-end tests: keys and signatures made
by the real signify-openbsd, folders indexed by build/movra-index, the
ways an index, a signature, a key or an archive can go wrong, and web
servers on 127.0.0.1 (http, https with the tests' own CA, ftp) that can
serve too much, stop half-way or never stop.

    key = Key(folder, "corvane")              # signify-openbsd -G -n
    repo = Repository(folder, "CORVANE", key)
    repo.add("greet", "1.0")                  # an archive made by zip or 7za
    repo.build()                              # movra-index, then signify -S
    repo.trust(dosdir)                        # DOSDIR\\KEYS\\CORVANE.PUB
    repo.index.stanza("greet")["Version"] = "2.0"; repo.publish()

`RepositoryCase` is the test case that has them at hand: a key, C:\\REPO as
repository CORVANE, a web server, and checks that a refused input changed
nothing.
"""

import base64
import datetime
import functools
import hashlib
import http.server
import os
import re
import shlex
import shutil
import socket
import subprocess
import threading
import time
import urllib.parse
from pathlib import Path

from movra_e2e import (SOURCE, SYSTEM_PATH, MovraTestCase, make_7z, make_zip, package, start_server, tree,
                       with_overrides)

BUILD = Path(os.environ.get("MOVRA_BUILD") or SOURCE / "build")
INDEX_BIN = BUILD / "movra-index"
SIGNIFY = "signify-openbsd"
# Debian's own python, which has pyftpdlib for the ftp server.
SYSTEM_PYTHON = "/usr/bin/python3"

# The day movra-index writes by default (SOURCE_DATE_EPOCH): in the past of
# the machine's clock, so that no index of the tests expires by accident.
DEFAULT_DATE = "2026-06-01"
# What the web server and the DOS test kit's downloader add in mode "more".
MORE_BYTES = 4096
# Mode "endless": the archive, then zero bytes up to this many in all, at a
# pace that a download watched for its size can be stopped within.
ENDLESS_BYTES = 64 << 20
ENDLESS_PIECE = 16 << 10
ENDLESS_PAUSE = 0.001

INSTALLED = "Unpacking....\nPackage installed.\n"
EXTRACTED = "Package extracted\n"
UP_TO_DATE = "All packages are up to date.\n"
NO_REPOSITORY = "PKGDIRS names no package repository.\n"

# Why a repository's index is not used, in the order the checks go.
UNREADABLE = "its index cannot be read"
NO_KEY = "it has no key"
OTHER_KEY = "another key signed it"
NOT_VERIFIED = "its signature does not verify"
MALFORMED = "its index is malformed"
NEWER_FORMAT = "its index is of a newer format"
OTHER_ORIGIN = "it is signed for another repository"
EXPIRED = "its index has expired"
OLDER = "its index is older than one already used"
REASONS = (UNREADABLE, NO_KEY, OTHER_KEY, NOT_VERIFIED, MALFORMED, NEWER_FORMAT, OTHER_ORIGIN, EXPIRED,
           OLDER)


def not_used(entry, reason):
    return "Repository %s not used: %s.\n" % (entry, reason)


def not_found(name):
    return "No package found: %s\n" % name


def mismatch(file):
    return "Package %s does not match the repository's index.\n" % file


def look_line(name, version, description=None, installed=None):
    """A line of /LOOK: NAME VERSION, the installed version, the description."""
    text = "%s %s" % (name, version)
    if installed is not None:
        text += " (installed %s)" % installed
    if description is not None:
        text += " - " + description
    return text + "\n"


def shown(text):
    """Text of an index as MOVRA prints it: every character below 32, and
    127, as '?'."""
    return "".join("?" if ord(c) < 32 or ord(c) == 127 else c for c in text)


def day(offset=0):
    """Today (the local date) moved by offset days, as YYYY-MM-DD."""
    return (datetime.date.today() + datetime.timedelta(days=offset)).isoformat()


def epoch_of(date_text):
    """SOURCE_DATE_EPOCH for noon UTC of a day."""
    when = datetime.datetime.strptime(date_text, "%Y-%m-%d").replace(hour=12, tzinfo=datetime.timezone.utc)
    return str(int(when.timestamp()))


def signify(*args):
    proc = subprocess.run([SIGNIFY, *[str(a) for a in args]], capture_output=True, text=True, timeout=60)
    if proc.returncode != 0:
        raise AssertionError("signify-openbsd %s failed: %s" % (" ".join(map(str, args)), proc.stderr))
    return proc


# ---- keys and signify files ----------------------------------------------------

class Key:
    """A signify key pair, made by signify-openbsd -G -n."""

    def __init__(self, folder, label):
        folder = Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        self.label = label
        self.pub = folder / ("%s.pub" % label)
        self.sec = folder / ("%s.sec" % label)
        signify("-G", "-n", "-c", "%s public key" % label, "-p", self.pub, "-s", self.sec)

    @property
    def number(self):
        """The 8-byte key number."""
        return signify_payload(self.pub.read_bytes())[2:10]

    @property
    def number_hex(self):
        return self.number.hex().upper()

    def sign(self, message, signature):
        signify("-S", "-s", self.sec, "-m", message, "-x", signature)


def signify_payload(data):
    """The bytes of a signify file's second line."""
    return base64.b64decode(data.split(b"\n")[1], validate=True)


def signify_file(payload, comment=b"untrusted comment: verify with corvane.pub"):
    return comment + b"\n" + base64.b64encode(payload) + b"\n"


def with_key_number(path, number):
    """Rewrites the key number inside a signature or key file."""
    data = Path(path).read_bytes()
    comment = data.split(b"\n")[0]
    payload = bytearray(signify_payload(data))
    payload[2:10] = number
    Path(path).write_bytes(signify_file(bytes(payload), comment))


def flip_byte(path, at):
    """Changes one bit of the byte at offset `at` (negative from the end)."""
    data = bytearray(Path(path).read_bytes())
    data[at] ^= 0x01
    Path(path).write_bytes(bytes(data))


def cut_short(path, keep):
    """Keeps the first `keep` bytes of a file (negative: all but the last)."""
    data = Path(path).read_bytes()
    Path(path).write_bytes(data[:keep])


def flip_signature_bit(path):
    """Changes one bit of the Ed25519 signature inside a signature file,
    leaving the key number and the Base64 form sound."""
    data = Path(path).read_bytes()
    comment = data.split(b"\n")[0]
    payload = bytearray(signify_payload(data))
    payload[20] ^= 0x10
    Path(path).write_bytes(signify_file(bytes(payload), comment))


# ---- the index -------------------------------------------------------------------

class Stanza:
    """One stanza: (field, value) pairs in order; fields may repeat; a value
    of None stands for a line written as the field alone."""

    def __init__(self, pairs=()):
        self.pairs = [list(p) for p in pairs]

    def __getitem__(self, field):
        for f, v in self.pairs:
            if f.lower() == field.lower():
                return v
        raise KeyError(field)

    def get(self, field, default=None):
        try:
            return self[field]
        except KeyError:
            return default

    def __setitem__(self, field, value):
        """Sets the first field of that name (or appends it); None removes
        every field of that name."""
        if value is None:
            self.pairs = [p for p in self.pairs if p[0].lower() != field.lower()]
            return
        for p in self.pairs:
            if p[0].lower() == field.lower():
                p[1] = value
                return
        self.pairs.append([field, value])

    def add(self, field, value):
        """Adds a field at the end, also one given already."""
        self.pairs.append([field, value])
        return self

    def raw(self, at, line):
        """Puts a line of any form at position `at`."""
        self.pairs.insert(at, [line, None])
        return self

    def lines(self):
        return [f if v is None else "%s: %s" % (f, v) for f, v in self.pairs]


def offer(name, version, file, size, sha512, description=None, **extra):
    """A package stanza as movra-index writes one."""
    s = Stanza([("Package", name), ("Version", version), ("File", file), ("Size", str(size)),
                ("SHA512", sha512)])
    if description is not None:
        s["Description"] = description
    for field, value in extra.items():
        s[field.replace("_", "-")] = value
    return s


def offer_archive(archive, name=None, version="1.0", description=None, file=None):
    """A stanza for an archive, with its real size and SHA-512."""
    data = Path(archive).read_bytes()
    archive = Path(archive)
    return offer(name or archive.stem, version, file or archive.name, len(data),
                 hashlib.sha512(data).hexdigest(), description)


class Index:
    """INDEX.TXT as a header and stanzas, written back with one kind of line
    end and one empty line between stanzas."""

    def __init__(self, header=None, stanzas=None, line_end="\n"):
        self.header = header or Stanza()
        self.stanzas = list(stanzas or [])
        self.line_end = line_end

    @classmethod
    def parse(cls, text):
        blocks, current = [], []
        for line in text.replace("\r\n", "\n").split("\n"):
            if line == "":
                if current:
                    blocks.append(current)
                current = []
                continue
            field, _, value = line.partition(":")
            current.append((field, value.lstrip(" \t")))
        if current:
            blocks.append(current)
        return cls(Stanza(blocks[0]) if blocks else Stanza(), [Stanza(b) for b in blocks[1:]])

    def stanza(self, name):
        """The first stanza that offers `name` (without regard to case)."""
        for s in self.stanzas:
            if (s.get("Package") or "").lower() == name.lower():
                return s
        raise KeyError(name)

    def render(self):
        blocks = [self.header.lines()] + [s.lines() for s in self.stanzas]
        text = (self.line_end * 2).join(self.line_end.join(b) for b in blocks) + self.line_end
        return text.encode("latin-1")


# ---- a repository folder --------------------------------------------------------

class Repository:
    """A folder of archives with INDEX.TXT (movra-index) and INDEX.SIG
    (signify-openbsd) beside them."""

    def __init__(self, folder, origin, key):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.origin = origin
        self.key = key
        self.index = Index()

    @property
    def index_path(self):
        return self.folder / "INDEX.TXT"

    @property
    def sig_path(self):
        return self.folder / "INDEX.SIG"

    def add(self, name, version="1.0", kind="zip", files=None, scripts=None, description="A sample package.",
            members=None, maker=None, file=None):
        """An archive NAME.KIND (or `file`) of a package; its members as
        package() gives them unless `members` says otherwise. `maker` makes
        the archive from (path, members) instead of zip or 7za."""
        if members is None:
            members = package(name, version, files=files if files is not None else
                              {"bin/%s.com" % name: "%s %s" % (name, version)},
                              scripts=scripts, description=description)
        path = self.folder / (file or "%s.%s" % (name, kind))
        if maker:
            maker(path, members)
        elif kind.lower() == "zip":
            make_zip(path, members)
        else:
            make_7z(path, members)
        return path

    def build(self, date=DEFAULT_DATE, valid_until=None, env=None):
        """Indexes the folder with movra-index, then signs the index."""
        args = [str(INDEX_BIN), "--origin", self.origin]
        if valid_until:
            args += ["--valid-until", valid_until]
        run_env = {k: v for k, v in os.environ.items() if not k.startswith("MOVRA")}
        run_env.update(env or {})
        run_env["SOURCE_DATE_EPOCH"] = epoch_of(date)
        run_env["PATH"] = SYSTEM_PATH
        proc = subprocess.run(args + [str(self.folder)], capture_output=True, text=True, env=run_env, timeout=120)
        if proc.returncode != 0:
            raise AssertionError("movra-index failed: %s" % proc.stderr)
        self.index = Index.parse(self.index_path.read_bytes().decode("latin-1"))
        self.sign()
        return self

    def publish(self, raw=None, key=None):
        """Writes the index (or the raw bytes given) and signs it."""
        self.index_path.write_bytes(raw if raw is not None else self.index.render())
        self.sign(key)
        return self

    def sign(self, key=None):
        if self.sig_path.exists():
            self.sig_path.unlink()
        (key or self.key).sign(self.index_path, self.sig_path)

    def trust(self, dosdir, name=None, key=None):
        """Puts the key into DOSDIR\\KEYS as NAME.PUB (the origin by default)."""
        keys = Path(dosdir) / "KEYS"
        keys.mkdir(parents=True, exist_ok=True)
        target = keys / ("%s.PUB" % (name or self.origin))
        shutil.copyfile((key or self.key).pub, target)
        return target

    def mirror(self, folder):
        """A copy of the whole folder, as a mirror holds it."""
        shutil.copytree(self.folder, folder)
        copy = Repository(folder, self.origin, self.key)
        copy.index = Index.parse(copy.index_path.read_bytes().decode("latin-1"))
        return copy


def seen_record(key, date):
    """What %DOSDIR%\\packages\\REPO.SEE holds for a key and a Date."""
    return "%s %s\n" % (key.number_hex, date)


# ---- web servers -------------------------------------------------------------------

class _Handler(http.server.SimpleHTTPRequestHandler):
    """Serves the server's folder; a path's mode (the longest prefix of the
    server's table) says how."""

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        with server.lock:
            server.requests.append(self.path)
        path = urllib.parse.unquote(self.path.split("?", 1)[0])
        how = "ok"
        best = -1
        for prefix, mode in server.modes.items():
            if path.startswith(prefix) and len(prefix) > best:
                how, best = mode, len(prefix)
        local = Path(self.translate_path(self.path))
        if how == "missing" or not local.is_file():
            self.send_error(404)
            return
        data = local.read_bytes()
        if how == "more":
            data += b"M" * MORE_BYTES
        total = ENDLESS_BYTES if how == "endless" else len(data)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(total))
        self.end_headers()
        sent = 0
        try:
            if how == "half":
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.wfile.write(data)
            sent = len(data)
            if how == "endless":
                zeros = bytes(ENDLESS_PIECE)
                while sent < total and not server.stopping:
                    self.wfile.write(zeros[:min(ENDLESS_PIECE, total - sent)])
                    sent += min(ENDLESS_PIECE, total - sent)
                    time.sleep(ENDLESS_PAUSE)
        except OSError:
            pass
        finally:
            with server.lock:
                server.sent[path] = server.sent.get(path, 0) + sent


class WebServer:
    """A web server on 127.0.0.1 over `root`, for the rest of the test;
    https with tls = (certificate, key). Every request's path is kept in
    `requests`; `mode(path, how)` makes the paths that begin with `path`
    served as: "ok", "more" (MORE_BYTES more than the file), "half" (the
    full length announced, half of it sent, the connection closed),
    "endless" (the file, then zeros up to ENDLESS_BYTES; `sent` says how much
    went out before the client hung up) or "missing" (404)."""

    def __init__(self, testcase, root, tls=None):
        self.root = Path(root)
        self.root.mkdir(parents=True, exist_ok=True)
        server, self.base = start_server(testcase, functools.partial(_Handler, directory=str(self.root)), tls)
        server.daemon_threads = True
        server.requests, server.modes, server.sent = [], {}, {}
        server.lock = threading.Lock()
        server.stopping = False
        self.server = server
        # Before the server stops (cleanups run last first): an endless
        # answer ends.
        testcase.addCleanup(setattr, server, "stopping", True)

    @property
    def requests(self):
        with self.server.lock:
            return list(self.server.requests)

    def forget(self):
        with self.server.lock:
            self.server.requests.clear()
            self.server.sent.clear()

    def sent(self, path):
        with self.server.lock:
            return self.server.sent.get(path, 0)

    def mode(self, path, how):
        self.server.modes[path] = how

    def url(self, path=""):
        return self.base + path

    def netmap(self, drive):
        """The DOS test kit downloader's table for the same answers, the
        server's folder being drive `drive` (a letter) in DOS. Its modes: OK,
        MORE, HALF; "missing" is a file the folder does not hold, and
        "endless" has no DOS form (it is served as MORE)."""
        lines = ["OK %s/ %s:\\" % (self.base, drive)]
        for path, how in sorted(self.server.modes.items()):
            kind = {"ok": "OK", "more": "MORE", "half": "HALF", "endless": "MORE", "missing": "OK"}[how]
            folder = "%s:%s" % (drive, path.replace("/", "\\"))
            if how == "missing":
                folder += "\\MISSING\\"
            lines.append("%s %s%s %s" % (kind, self.base, path, folder))
        return "\r\n".join(lines) + "\r\n"


def unreachable_url():
    """An http:// address on 127.0.0.1 where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return "http://127.0.0.1:%d" % port


FTP_SERVER = r"""
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
authorizer = DummyAuthorizer()
authorizer.add_anonymous(sys.argv[1])
handler = FTPHandler
handler.authorizer = authorizer
handler.passive_ports = range(40000, 65000)
server = FTPServer(("127.0.0.1", 0), handler)
print(server.address[1], flush=True)
server.serve_forever()
"""


def serve_ftp(testcase, root):
    """An anonymous, read-only ftp server on 127.0.0.1 over root (pyftpdlib,
    in Debian's python); returns its ftp:// base address."""
    proc = subprocess.Popen([SYSTEM_PYTHON, "-c", FTP_SERVER, str(root)], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)

    def stop():
        proc.terminate()
        proc.wait(10)
        proc.stdout.close()
    testcase.addCleanup(stop)
    line = proc.stdout.readline().strip()
    if not line.isdigit():
        raise AssertionError("the ftp server did not start (python3-pyftpdlib missing?)")
    return "ftp://127.0.0.1:%s" % line


# ---- the test case -------------------------------------------------------------------

class RepositoryCase(MovraTestCase):
    """A key for CORVANE, C:\\REPO as its repository folder (empty until a
    test adds archives and builds it), a web server over www/ (not on any
    drive), the real wget with its words recorded (wget.log) and told to try
    once, and a time-out for downloads that never end."""

    ORIGIN = "CORVANE"

    def setUp(self):
        super().setUp()
        for needed in (INDEX_BIN,):
            if not needed.is_file():
                self.fail("no program at %s" % needed)
        if shutil.which(SIGNIFY) is None:
            self.fail("%s is not installed" % SIGNIFY)
        self.keys = self.scratch / "keys"
        self.key = Key(self.keys, "corvane")
        self.corvane = Repository(self.repo, self.ORIGIN, self.key)
        self.www = self.scratch / "www"
        self.web = WebServer(self, self.www)
        self.wgetrc = self.scratch / "wgetrc"
        self.wgetrc.write_text("tries = 1\n")
        self.env["WGETRC"] = str(self.wgetrc)
        self.env["MOVRA_FETCH_TIMEOUT"] = "60"
        self.write_standin("wget", "#!/bin/sh\nprintf '%%s\\n' \"$*\" >> %s\nexec /usr/bin/wget \"$@\"\n"
                           % shlex.quote(str(self.logs / "wget.log")))

    def key_named(self, label):
        return Key(self.keys, label)

    def use(self, pkgdirs):
        self.env["PKGDIRS"] = pkgdirs

    # -- what a run must leave alone --

    def snapshot(self):
        """The drive, the web server's folder and the key folder as they are."""
        return {"c": tree(self.drive_c), "www": tree(self.www), "keys": tree(self.keys)}

    def assertNothingDone(self, before, result=None, used=False):
        """Nothing unpacked, no script run, nothing written anywhere (TEMP
        left empty; DOSDIR\\packages may have been made, empty). When an
        index was used (`used`), its record REPO.SEE may have been made or
        changed there, in its form."""
        after = self.snapshot()

        def record(path):
            return used and re.fullmatch(r"DOS/packages/[A-Za-z0-9_-]{1,8}\.SEE", path, re.I)
        made = {k for k in after["c"] if k not in before["c"] and not record(k)}
        self.assertLessEqual(made, {"DOS/packages"}, "files made: %s\n%r" % (sorted(made), result))
        for path in after["c"]:
            if record(path):
                self.assertRegex((self.drive_c / path).read_text(), r"^[0-9A-F]{16} \d{4}-\d\d-\d\d\n$")
        self.assertEqual({k: v for k, v in after["c"].items() if k not in made and not record(k)},
                         {k: v for k, v in before["c"].items() if not record(k)}, result)
        if "DOS/packages" in made:
            left = [p.name for p in (self.dos / "packages").iterdir() if not record("DOS/packages/" + p.name)]
            self.assertEqual(left, [], result)
        self.assertEqual(after["www"], before["www"], result)
        self.assertEqual(after["keys"], before["keys"], result)
        self.assertEqual(self.log_lines("command.log"), [], "a script ran\n%r" % result)
        self.assertEqual(tree(self.temp), {}, result)

    def assertInstalledFrom(self, name, text):
        """The package's program holds the text its archive gave it."""
        program = self.dos / "bin" / ("%s.com" % name)
        self.assertTrue(program.is_file(), "%s is not installed" % name)
        self.assertEqual(program.read_text(), text)

    def record(self, repo=None):
        """The text of %DOSDIR%\\packages\\REPO.SEE, or None."""
        path = self.record_path(repo)
        return path.read_text() if path else None

    def record_path(self, repo=None):
        folder = self.dos / "packages"
        for entry in folder.iterdir() if folder.is_dir() else ():
            if entry.name.lower() == "%s.see" % (repo or self.ORIGIN).lower():
                return entry
        return None

    def preset_record(self, text, repo=None):
        folder = self.dos / "packages"
        folder.mkdir(exist_ok=True)
        (folder / ("%s.SEE" % (repo or self.ORIGIN))).write_text(text)

    def remove(self, name):
        result = self.run_movra("/F", "/REMOVE", name)
        self.assertEqual(result.code, 0, result)
        self.assertEqual(self.log_lines("command.log"), [], result)


# ---- the standard repository --------------------------------------------------------

ENTRY = "CORVANE=C:\\REPO"
GREET = "Says hello to the world."
HELLO = "Another greeting."
BAR = "Needs greet."


class StandardCase(RepositoryCase):
    """C:\\REPO is repository CORVANE, its key trusted and PKGDIRS naming it:
    bar 1.0 (needs greet), greet 1.0 (a 7z) and hello 2.1, in that order."""

    def setUp(self):
        super().setUp()
        self.corvane.add("greet", "1.0", kind="7z", description=GREET)
        self.corvane.add("hello", "2.1", description=HELLO)
        self.corvane.add("bar", "1.0", scripts={"depends.txt": "greet\r\n"}, description=BAR)
        self.corvane.build()
        self.corvane.trust(self.dos)
        self.use(ENTRY)

    def look_all(self, entry=ENTRY, installed=None):
        installed = installed or {}
        return (entry + ":\n" + look_line("bar", "1.0", BAR, installed.get("bar"))
                + look_line("greet", "1.0", GREET, installed.get("greet"))
                + look_line("hello", "2.1", HELLO, installed.get("hello")))

    def web_copy(self, name="corvane"):
        """The repository copied to the web server's folder, as a mirror."""
        return self.corvane.mirror(self.www / name)

    def refused(self, args, out, code, env=None, stdin=None, used=False):
        """The run prints out (when not None), ends with code, and changes
        nothing (but the record of an index it used)."""
        before = self.snapshot()
        result = self.run_movra(*args, env=env, stdin=stdin)
        self.assertRun(result, code, out)
        self.assertNotIn("Package installed", result.out)
        self.assertNothingDone(before, result, used)
        return result


def install_from_folder(case, name, version, **kwargs):
    """Installs a package from a plain archive, C:\\INST\\NAME.ZIP (no
    repository involved), as a user did before."""
    make_zip(case.drive_c / "INST" / ("%s.zip" % name),
             package(name, version, files={"bin/%s.com" % name: "%s %s" % (name, version)}, **kwargs))
    result = case.run_movra("/F", "C:\\INST\\%s.zip" % name, env={"PKGDIRS": None})
    case.assertEqual(result.code, 0, result)


def reasons_pattern():
    """A regular expression for every 'not used' line."""
    return re.compile(r"^Repository .* not used: (%s)\.$" % "|".join(re.escape(r) for r in REASONS), re.M)


__all__ = [name for name in dir() if not name.startswith("_")] + ["with_overrides"]

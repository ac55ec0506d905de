"""Signed repositories in DOS: MOVRA.EXE in DOSBox beside build/movra on
the host, on the same trees and inputs. The host build runs each case on
its own; MOVRA.EXE runs every case in one DOSBox start, a batch file that
gives each case its own DOSDIR, TEMP, PKGDIRS and keys. Both must print the
same (CR aside, names without case), end with the same exit code and leave
the same files and records.

A local repository lies on drive D:, read only, as on a CD-ROM. A remote
one is served to the host build by a web server on 127.0.0.1 and fetched
by the real wget; DOSBox has no network, so in DOS the test kit's WGET.EXE
answers the same addresses from the server's folder (drive N:), and cuts
off or lengthens the same files as the server does. Archives are stored
ZIPs, which the test kit's UNZIP.EXE reads; the host uses the real unzip."""

import hashlib
import os
import re
import shutil
import subprocess
import unittest
from pathlib import Path

from movra_e2e import SYSTEM_PATH, _as_bytes, package, with_overrides
from repo_support import (DEFAULT_DATE, EXPIRED, INSTALLED, MALFORMED, NEWER_FORMAT, NO_KEY, NO_REPOSITORY,
                          NOT_VERIFIED, OLDER, OTHER_KEY, OTHER_ORIGIN, UNREADABLE, Index, Key, Repository,
                          RepositoryCase, Stanza, cut_short, day, flip_byte, look_line, mismatch, not_found,
                          not_used, offer, offer_archive, seen_record)
from test_dos_faults import errorlevel_lines, load_paragraphs
from test_dos_program import DOS_BIN, DOS_DIR, HAVE_DOSBOX, dos_tree, make_stored_zip, same_text

KIT = ("MOVRA.EXE", "MOVRASIG.EXE", "testkit/UNZIP.EXE", "testkit/WGET.EXE", "testkit/EATMEM.EXE")
CD = "CORVANE=D:\\CORVANE"
GREET = "Says hello to the world."
HELLO = "Another greeting."
BAR = "Needs greet."
BIG_COUNT = 10000
# What MOVRA.EXE may keep while a program it started runs, and room for the
# copies of the environment that DOS makes for it and for that program.
KEPT_BOUND_KB = 128
ENVIRONMENT_KB = 4


class Case:
    """One command of MOVRA on a tree of its own, C:\\Cnn: DOS, TMP, WORK,
    and what `setup(c, case)` adds (c the drive's folder); `installed`
    packages (name, version) go in through the host build first."""

    def __init__(self, label, args, pkgdirs=CD, keys=None, env=None, setup=None, installed=(), trust=("CORVANE",),
                 path=None):
        self.label, self.args, self.pkgdirs, self.keys = label, args, pkgdirs, keys
        self.env, self.setup, self.installed, self.trust, self.path = env or {}, setup, installed, trust, path


@unittest.skipUnless(HAVE_DOSBOX, "dosbox is not installed")
class DosRepositoryCase(RepositoryCase):

    def setUp(self):
        super().setUp()
        for needed in (DOS_BIN,) + tuple(DOS_DIR / k for k in KIT):
            if not needed.is_file():
                self.fail("%s is missing" % needed)
        self.kit = self.scratch / "kit"
        (self.kit / "HT").mkdir(parents=True)
        for name in KIT:
            shutil.copy(DOS_DIR / name, self.kit / Path(name).name)
        # A PATH without WGET: HTGET (the same program) and UNZIP only.
        shutil.copy(DOS_DIR / "testkit" / "WGET.EXE", self.kit / "HT" / "HTGET.EXE")
        shutil.copy(DOS_DIR / "testkit" / "UNZIP.EXE", self.kit / "HT" / "UNZIP.EXE")
        self.tmpdir = self.scratch / "tmpdir"
        self.tmpdir.mkdir()
        self.cd = self.scratch / "cdrom"
        self.cd.mkdir()
        self.keys_by_name = {"CORVANE": self.key}

    def stored(self, repo, name, version, **kwargs):
        return repo.add(name, version, maker=make_stored_zip, **kwargs)

    def read_only(self, folder):
        """Every file and folder below folder read only, as on a CD-ROM."""
        for dirpath, dirnames, filenames in os.walk(folder):
            for name in filenames:
                os.chmod(os.path.join(dirpath, name), 0o444)
        for dirpath, dirnames, _ in os.walk(folder, topdown=False):
            for name in dirnames:
                os.chmod(os.path.join(dirpath, name), 0o555)

    # -- the two runs --

    def case_tree(self, root, number, case):
        c = root / ("C%02d" % number)
        for folder in ("DOS", "TMP", "WORK"):
            (c / folder).mkdir(parents=True)
        for name in case.trust:
            key = self.keys_by_name[name]
            (c / "DOS" / "KEYS").mkdir(exist_ok=True)
            shutil.copyfile(key.pub, c / "DOS" / "KEYS" / ("%s.PUB" % name))
        if case.keys:
            (c / "KEYS.TXT").write_bytes(case.keys.encode())
        if case.setup:
            case.setup(c, case)
        for name, version in case.installed:
            make_stored_zip(c / "INST" / ("%s.zip" % name),
                            package(name, version, files={"bin/%s.com" % name: "%s %s" % (name, version)}))
            result = self.host_run(root, number, ("/F", "C:\\C%02d\\INST\\%s.zip" % (number, name)), None,
                                   {"PKGDIRS": None})
            self.assertEqual(result[0], 0, result)
        return c

    def host_env(self, root, number, env):
        c = "C:\\C%02d" % number
        run_env = with_overrides(self.env, {
            "MOVRA_DRIVE_C": str(root), "MOVRA_DRIVE_D": str(self.cd), "TMPDIR": str(self.tmpdir),
            "DOSDIR": c + "\\DOS", "TEMP": c + "\\TMP", "COMSPEC": str(DOS_BIN), "PATH": SYSTEM_PATH})
        return with_overrides(run_env, env)

    def host_run(self, root, number, args, keys, env):
        proc = subprocess.run([str(self.movra_bin()), *args], input=_as_bytes(keys or ""), capture_output=True,
                              cwd=str(root / ("C%02d" % number) / "WORK"), env=self.host_env(root, number, env),
                              timeout=300)
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")

    def movra_bin(self):
        from movra_e2e import MOVRA_BIN
        return MOVRA_BIN

    def dos_batch(self, root, cases):
        """The batch file that runs every case in DOS, and its markers."""
        lines = ["@ECHO OFF", "SET NETMAP=C:\\NETMAP.TXT"]
        for number, case in enumerate(cases):
            c = "C:\\C%02d" % number
            env = {"DOSDIR": c + "\\DOS", "TEMP": c + "\\TMP", "PKGDIRS": case.pkgdirs,
                   "PATH": case.path or "K:\\;Z:\\"}
            env.update(case.env)
            lines.append("ECHO @@STEP %d" % number)
            for name, value in env.items():
                lines.append("SET %s=%s" % (name, value or ""))
            lines += ["C:", "CD \\C%02d\\WORK" % number]
            command = "K:\\MOVRA.EXE " + " ".join(case.args)
            if case.keys:
                command += " < %s\\KEYS.TXT" % c
            lines.append(command)
            lines += errorlevel_lines()
        (root / "RUN.BAT").write_bytes(("\r\n".join(lines) + "\r\n").encode("latin-1"))

    def dos_run(self, root, batch="C:\\RUN.BAT"):
        (root / "NETMAP.TXT").write_text(self.web.netmap("N"))
        env = with_overrides(self.env, {
            "MOVRA_DRIVE_C": str(root), "MOVRA_DRIVE_D": str(self.cd), "MOVRA_DRIVE_K": str(self.kit),
            "MOVRA_DRIVE_N": str(self.www), "TMPDIR": str(self.tmpdir), "PATH": SYSTEM_PATH,
            "MOVRA_DOS_PATH": "K:\\;Z:\\", "MOVRA_DOS_TIMEOUT": "900", "DOSDIR": "C:\\", "TEMP": None})
        proc = subprocess.run([str(DOS_BIN), "/c", batch], capture_output=True, cwd=str(root), env=env, timeout=1000)
        # The batch ends with the last command's errorlevel.
        self.assertEqual(proc.stderr, b"", proc.stdout[-2000:])
        results, number, text = {}, None, ""
        for row in proc.stdout.decode("latin-1").splitlines(keepends=True):
            if row.startswith("@@STEP "):
                number, text = int(row[len("@@STEP "):]), ""
            elif row.startswith("@@RC "):
                value = row[len("@@RC "):].strip()
                results[number] = (int(value) if value != "other" else value, text)
            else:
                text += row
        return results

    def compare(self, cases):
        """Every case on both builds: the same output, exit code and tree."""
        host_root, dos_root = self.scratch / "host" / "c", self.scratch / "dos" / "c"
        for root in (host_root, dos_root):
            root.mkdir(parents=True)
            for number, case in enumerate(cases):
                self.case_tree(root, number, case)
        cd_before = dos_tree(self.cd)
        self.dos_batch(dos_root, cases)
        dos_results = self.dos_run(dos_root)
        for number, case in enumerate(cases):
            env = {"PKGDIRS": case.pkgdirs, **case.env}
            if case.path:
                env["PATH"] = self.host_path(case.path)
            code, out, err = self.host_run(host_root, number, case.args, case.keys, env)
            with self.subTest(case.label):
                self.assertIn(number, dos_results, "no DOS run of this case")
                dos_code, dos_out = dos_results[number]
                self.assertEqual(same_text(dos_out), same_text(out),
                                 "host printed:\n%s\nDOS printed:\n%s" % (out, dos_out))
                self.assertEqual(dos_code, code, "exit codes: host %s, DOS %s" % (code, dos_code))
                self.assertEqual(dos_tree(dos_root / ("C%02d" % number)), dos_tree(host_root / ("C%02d" % number)))
        self.assertEqual(dos_tree(self.cd), cd_before, "the CD-ROM was written")
        return dos_results

    def host_path(self, dos_path):
        """The host's PATH for a case's DOS PATH of the kit's HT folder:
        the HTGET stand-in and the real unzip, no wget."""
        self.assertEqual(dos_path, "K:\\HT;Z:\\")
        self.write_htget_standin(folder=self.scratch / "ht")
        tools = self.tools_folder("unzip")
        return "%s:%s" % (self.scratch / "ht", tools)

    def write_htget_standin(self, folder=None):
        if folder is not None:
            folder.mkdir(exist_ok=True)
            saved, self.bin = self.bin, folder
            try:
                return super().write_htget_standin()
            finally:
                self.bin = saved
        return super().write_htget_standin()


class DosRepositoryTest(DosRepositoryCase):

    def setUp(self):
        super().setUp()
        other = Key(self.keys, "other")
        self.keys_by_name["BIG"] = Key(self.keys, "big")
        # The CD-ROM's repository, and variants of it spoiled one way each.
        good = Repository(self.cd / "CORVANE", "CORVANE", self.key)
        self.stored(good, "greet", "1.0", description=GREET)
        self.stored(good, "hello", "2.1", description=HELLO)
        self.stored(good, "bar", "1.0", scripts={"depends.txt": "greet\r\n"}, description=BAR)
        good.build()
        self.good = good

        def variant(name, change=None, key=None):
            copy = good.mirror(self.cd / name)
            if change:
                change(copy)
            copy.publish(key=key)
            return copy

        variant("OTHERKEY", key=other)
        variant("FLIPPED")
        flip_byte(self.cd / "FLIPPED" / "INDEX.TXT", 30)
        variant("LONG", lambda r: r.index.stanza("hello").__setitem__("Description", "d" * 4096))
        variant("NEWER", lambda r: r.index.header.__setitem__("Format", "2"))
        # A version as long as a line allows: the DOS heap holds it once.
        variant("LONGVER", lambda r: r.index.stanza("greet").__setitem__("Version", "9." + "1" * 4000))
        variant("DEVICE", lambda r: r.index.header.__setitem__("Origin", "CON"))
        variant("ORIGIN", lambda r: r.index.header.__setitem__("Origin", "OTHER"))
        variant("EXPIRED", lambda r: r.index.header.__setitem__("Valid-Until", day(-1)))
        variant("SIZE", lambda r: r.index.stanza("greet").__setitem__(
            "Size", str(int(r.index.stanza("greet")["Size"]) + 1)))
        variant("SHA", lambda r: r.index.stanza("greet").__setitem__("SHA512", "ab" * 64))
        variant("BADSIG")
        (self.cd / "BADSIG" / "INDEX.SIG").write_text("untrusted comment: x\nRWQ!!garbage!!\n")
        variant("CUTSIG")
        cut_short(self.cd / "CUTSIG" / "INDEX.SIG", 70)
        evil = make_stored_zip(self.cd / "X.ZIP", package("x", "1.0", files={"bin/x.com": "evil"}))
        variant("HOSTILE", lambda r: r.index.stanzas.append(offer_archive(evil, name="x", file="..\\..\\X.ZIP")))
        variant("ANSI", lambda r: r.index.stanza("hello").__setitem__("Description", "Red \x1b[31mtext\x07\x7f"))
        second = make_stored_zip(self.cd / "SECOND.ZIP", package("GREET", "2.0", files={"bin/greet.com": "2nd"}))

        def double(r):
            # Beside greet.zip under another name: a DOS drive holds no two
            # names that differ only in case.
            shutil.copy(second, r.folder / "GREET.7Z")
            r.index.stanzas.insert(2, offer_archive(r.folder / "GREET.7Z", name="GREET", version="2.0"))
        variant("DOUBLE", double)
        variant("CRLF", lambda r: setattr(r.index, "line_end", "\r\n"))
        shutil.copytree(self.cd / "CORVANE", self.cd / "NOINDEX")
        for name in ("INDEX.TXT", "INDEX.SIG"):
            (self.cd / "NOINDEX" / name).unlink()

        # An index of 10,000 packages and one real one at its end.
        big = Repository(self.cd / "BIG", "BIG", self.keys_by_name["BIG"])
        last = self.stored(big, "zzlast", "1.0", description="The last of many.")
        big.index = Index(Stanza([("Format", "1"), ("Origin", "BIG"), ("Date", DEFAULT_DATE)]))
        for i in range(BIG_COUNT):
            name = "P%05d" % i
            big.index.stanzas.append(offer(name, "1.%d" % i, name + ".ZIP", 1000 + i,
                                           hashlib.sha512(name.encode()).hexdigest(), "package number %d" % i))
        big.index.stanzas.append(offer_archive(last, version="1.0", description="The last of many."))
        big.publish()

        # The web server's folders: the repository with a later Date, an
        # older copy, and copies whose greet.zip comes half or too long.
        good.mirror(self.www / "stale")
        web = good.mirror(self.www / "corvane")
        web.index.header["Date"] = "2026-09-01"
        web.publish()
        for name, how in (("half", "half"), ("more", "more")):
            good.mirror(self.www / name)
            self.web.mode("/%s/greet.zip" % name, how)
        self.read_only(self.cd)

    def test_repositories_as_on_the_host(self):
        base = self.web.base
        remote = "CORVANE=%s/corvane" % base

        def record(date):
            def setup(c, case):
                (c / "DOS" / "PACKAGES").mkdir(exist_ok=True)
                (c / "DOS" / "PACKAGES" / "CORVANE.SEE").write_text(seen_record(self.key, date))
            return setup

        def device_key(c, case):
            # In DOS, opening CON.PUB would read the keyboard.
            shutil.copyfile(self.key.pub, c / "DOS" / "KEYS" / "CON.PUB")

        def bad_key(c, case):
            (c / "DOS" / "KEYS" / "CORVANE.PUB").write_text("untrusted comment: a key\nRWQ=\n")

        cases = [
            # A CD-ROM repository.
            Case("by name", ("GREET",)),
            Case("by the archive's name", ("greet.zip",)),
            Case("a need found by name", ("BAR",), keys="y"),
            Case("look", ("/LOOK",)),
            Case("look by name", ("/LOOK", "G*")),
            Case("look in the descriptions", ("/LOOK", "hello")),
            Case("look with an installed package", ("/LOOK",), installed=[("hello", "1.0")]),
            Case("up, asked", ("/UP",), keys="y", installed=[("greet", "0.9"), ("hello", "3.0")]),
            Case("up, forced", ("/FUP",), installed=[("greet", "0.9")]),
            Case("up, declined", ("/UP",), keys="n", installed=[("greet", "0.9")]),
            Case("up, nothing newer", ("/UP",), installed=[("hello", "3.0")]),
            Case("look up: the word is UP", ("/LOOKUP", "g*"), keys="n", installed=[("greet", "0.9")]),
            Case("an index of CR LF lines", ("/LOOK",), pkgdirs="CORVANE=D:\\CRLF"),
            Case("a version of 4,002 characters", ("GREET",), pkgdirs="CORVANE=D:\\LONGVER"),
            Case("a repository named like a device", ("/LOOK",), pkgdirs="CON=D:\\DEVICE", setup=device_key),
            Case("an index of CR LF lines, install", ("HELLO",), pkgdirs="CORVANE=D:\\CRLF"),
            Case("a name offered twice", ("/LOOK", "g*"), pkgdirs="CORVANE=D:\\DOUBLE"),
            Case("a name offered twice, install", ("GREET.ZIP",), pkgdirs="CORVANE=D:\\DOUBLE"),
            Case("a folder's index makes no repository", ("greet.zip",), pkgdirs="D:\\CORVANE"),
            Case("no fall-back to a plain folder", ("greet.zip",), pkgdirs="CORVANE=D:\\NOINDEX"),
            Case("mirrors in order", ("HELLO",), pkgdirs="CORVANE=D:\\NOINDEX;corvane=D:\\CORVANE"),
            # A remote repository through the downloader.
            Case("remote, by name", ("GREET",), pkgdirs=remote),
            Case("remote, look", ("/LOOK", "h*"), pkgdirs=remote + "/"),
            Case("remote, HTGET", ("HELLO",), pkgdirs=remote, path="K:\\HT;Z:\\"),
            Case("remote, half-way, then the CD-ROM", ("GREET",), pkgdirs="CORVANE=%s/half;%s" % (base, CD)),
            Case("remote, more than Size", ("GREET",), pkgdirs="CORVANE=%s/more" % base),
            Case("remote, a stale mirror", ("GREET",), pkgdirs="CORVANE=%s/stale;%s" % (base, remote),
                 setup=record("2026-09-01")),
            Case("remote, not reachable", ("GREET",), pkgdirs="CORVANE=http://127.0.0.2:9/x;" + CD),
            # 10,000 packages.
            Case("ten thousand, install the last", ("ZZLAST",), pkgdirs="BIG=D:\\BIG", trust=("BIG",)),
            Case("ten thousand, look by name", ("/LOOK", "P0999?"), pkgdirs="BIG=D:\\BIG", trust=("BIG",)),
            Case("ten thousand, look in the descriptions", ("/LOOK", "4242", "zz*"), pkgdirs="BIG=D:\\BIG",
                 trust=("BIG",)),
            # What cannot be used.
            Case("no key", ("GREET",), trust=()),
            Case("a key that does not parse", ("GREET",), setup=bad_key),
            Case("another key", ("GREET",), pkgdirs="CORVANE=D:\\OTHERKEY"),
            Case("a changed index", ("GREET",), pkgdirs="CORVANE=D:\\FLIPPED"),
            Case("Base64 garbage", ("GREET",), pkgdirs="CORVANE=D:\\BADSIG"),
            Case("a signature cut short", ("GREET",), pkgdirs="CORVANE=D:\\CUTSIG"),
            Case("a line too long", ("GREET",), pkgdirs="CORVANE=D:\\LONG"),
            Case("a newer format", ("GREET",), pkgdirs="CORVANE=D:\\NEWER"),
            Case("another repository's", ("GREET",), pkgdirs="CORVANE=D:\\ORIGIN"),
            Case("expired", ("GREET",), pkgdirs="CORVANE=D:\\EXPIRED"),
            Case("older than one used", ("GREET",), setup=record("2026-12-01")),
            Case("a File that climbs out", ("X",), pkgdirs="CORVANE=D:\\HOSTILE"),
            Case("a Size that does not match", ("GREET",), pkgdirs="CORVANE=D:\\SIZE"),
            Case("a SHA-512 that does not match", ("GREET",), pkgdirs="CORVANE=D:\\SHA"),
            Case("an escape in a description", ("/LOOK", "h*"), pkgdirs="CORVANE=D:\\ANSI"),
            Case("TEMP unset", ("GREET",), env={"TEMP": None}),
            Case("look without a repository", ("/LOOK",), pkgdirs="D:\\CORVANE"),
            Case("up without a repository", ("/UP",), pkgdirs=None),
        ]
        results = self.compare(cases)
        # What the DOS runs printed is what the repositories say (spot
        # checks; the host tests hold the rest).
        by_label = {case.label: results.get(number) for number, case in enumerate(cases)}
        expected = {
            "by name": (0, INSTALLED),
            "look": (0, "%s:\n" % CD + look_line("bar", "1.0", BAR) + look_line("greet", "1.0", GREET)
                     + look_line("hello", "2.1", HELLO)),
            "look with an installed package": (0, "%s:\n" % CD + look_line("bar", "1.0", BAR)
                                               + look_line("greet", "1.0", GREET)
                                               + look_line("hello", "2.1", HELLO, installed="1.0")),
            "remote, by name": (0, INSTALLED),
            "remote, more than Size": (9, mismatch("greet.zip")),
            "remote, a stale mirror": (0, not_used("CORVANE=%s/stale" % base, OLDER) + INSTALLED),
            "ten thousand, install the last": (0, INSTALLED),
            "ten thousand, look by name": (0, "BIG=D:\\BIG:\n" + "".join(
                look_line("P%05d" % i, "1.%d" % i, "package number %d" % i) for i in range(9990, 10000))),
            "no key": (2, not_used(CD, NO_KEY) + not_found("GREET")),
            "a key that does not parse": (2, not_used(CD, NO_KEY) + not_found("GREET")),
            "another key": (2, not_used("CORVANE=D:\\OTHERKEY", OTHER_KEY) + not_found("GREET")),
            "a changed index": (2, not_used("CORVANE=D:\\FLIPPED", NOT_VERIFIED) + not_found("GREET")),
            "Base64 garbage": (2, not_used("CORVANE=D:\\BADSIG", NOT_VERIFIED) + not_found("GREET")),
            "a signature cut short": (2, not_used("CORVANE=D:\\CUTSIG", NOT_VERIFIED) + not_found("GREET")),
            "a line too long": (2, not_used("CORVANE=D:\\LONG", MALFORMED) + not_found("GREET")),
            "a newer format": (2, not_used("CORVANE=D:\\NEWER", NEWER_FORMAT) + not_found("GREET")),
            "another repository's": (2, not_used("CORVANE=D:\\ORIGIN", OTHER_ORIGIN) + not_found("GREET")),
            "expired": (2, not_used("CORVANE=D:\\EXPIRED", EXPIRED) + not_found("GREET")),
            "older than one used": (2, not_used(CD, OLDER) + not_found("GREET")),
            "a File that climbs out": (2, not_found("X")),
            "a Size that does not match": (9, mismatch("greet.zip")),
            "a SHA-512 that does not match": (9, mismatch("greet.zip")),
            "an escape in a description": (0, "CORVANE=D:\\ANSI:\n" + look_line("hello", "2.1", "Red ?[31mtext??")),
            "TEMP unset": (2, not_used(CD, UNREADABLE) + not_found("GREET")),
            "look without a repository": (3, NO_REPOSITORY),
            "up without a repository": (3, NO_REPOSITORY),
        }
        for label, (code, out) in expected.items():
            with self.subTest(label, dos=True):
                self.assertEqual(by_label[label], (code, out))
        for label in ("an escape in a description",):
            self.assertNotIn("\x1b", by_label[label][1])

    def test_memory_while_a_program_runs(self):
        """MOVRA.EXE keeps at most 128 KB while the programs it starts run:
        the free memory that a package script's MEM reports, and installs
        by name (local and remote, which run MOVRASIG, UNZIP and WGET) that
        succeed with only 128 KB and what the largest of those programs
        needs to load."""
        root = self.scratch / "mem" / "c"
        memt = Repository(root / "MEMT", "CORVANE", self.key)
        self.stored(memt, "memt", "1.0", scripts={"install.bat": "@ECHO OFF\r\nMEM\r\n"})
        memt.build()
        need = max(load_paragraphs(self.kit / name) for name in ("MOVRASIG.EXE", "UNZIP.EXE", "WGET.EXE"))
        room = (KEPT_BOUND_KB + ENVIRONMENT_KB) * 64 + need
        steps = [
            ("mem", None, "MEM"),
            ("script", "CORVANE=C:\\MEMT", "K:\\MOVRA.EXE /F MEMT"),
            ("local", CD, "K:\\EATMEM.EXE %dP K:\\MOVRA.EXE /F GREET" % room),
            ("remote", "CORVANE=%s/corvane" % self.web.base, "K:\\EATMEM.EXE %dP K:\\MOVRA.EXE /F HELLO" % room),
        ]
        lines = ["@ECHO OFF", "SET NETMAP=C:\\NETMAP.TXT"]
        for number, (label, pkgdirs, command) in enumerate(steps):
            c = root / ("C%02d" % number)
            for folder in ("DOS\\KEYS", "TMP", "WORK"):
                (c / folder.replace("\\", "/")).mkdir(parents=True)
            shutil.copyfile(self.key.pub, c / "DOS" / "KEYS" / "CORVANE.PUB")
            lines += ["ECHO @@STEP %d" % number, "SET DOSDIR=C:\\C%02d\\DOS" % number,
                      "SET TEMP=C:\\C%02d\\TMP" % number, "SET PKGDIRS=%s" % (pkgdirs or ""),
                      "CD \\C%02d\\WORK" % number, command]
            lines += errorlevel_lines()
        (root / "MEMORY.BAT").write_bytes(("\r\n".join(lines) + "\r\n").encode())
        results = self.dos_run(root, "C:\\MEMORY.BAT")
        free = {}
        for number, (label, _, _) in enumerate(steps):
            m = re.search(r"(\d+) Kb free conventional memory", results[number][1])
            free[label] = int(m.group(1)) if m else None
        self.assertIsNotNone(free["mem"], results[0])
        self.assertIsNotNone(free["script"], "the package script did not run: %r" % (results[1],))
        self.assertLessEqual(free["mem"] - free["script"], KEPT_BOUND_KB, results[1])
        for number, label in ((2, "local"), (3, "remote")):
            with self.subTest(label, room_kb=room / 64):
                self.assertEqual(results[number], (0, INSTALLED))


if __name__ == "__main__":
    unittest.main(verbosity=2)

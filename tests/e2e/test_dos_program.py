"""build/dos/MOVRA.EXE in DOSBox against build/movra on the host.

Each row is a DOS tree, an environment and a list of commands with their
keys. The host build runs them with COMSPEC=movra-dos (scripts run in DOS
there too), MOVRA.EXE runs them in DOSBox through movra-dos with the keys as
its DOS standard input. Both must print the same (CR aside, names without
case), end with the same exit code and leave the same tree. The unpacker in
DOS is the test kit's UNZIP.EXE, which reads stored ZIP members only; the
host runs the real unzip on the same archives."""

import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from movra_e2e import (SOURCE, SYSTEM_PATH, MovraTestCase, _as_bytes, _stage, foo_v1, foo_v2, lsm,
                       package, with_overrides)

DOS_BIN = Path(os.environ.get("MOVRA_DOS_BIN") or SOURCE / "build" / "movra-dos")
DOS_DIR = Path(os.environ.get("MOVRA_DOS_DIR") or SOURCE / "build" / "dos")
HAVE_DOSBOX = shutil.which("dosbox") is not None
WORKERS = 2
# Variables handed into DOS besides DOSDIR, TEMP and LANG.
DOS_VARIABLES = ("NLSPATH", "PKGDIRS", "MOVRA")


def make_stored_zip(archive, members):
    """A ZIP archive of stored members, with directory entries, the same
    bytes whenever it is made."""
    archive = Path(archive)
    archive.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="movra-stage-") as stage:
        tops = _stage(members, Path(stage))
        for dirpath, dirnames, filenames in os.walk(stage):
            for name in dirnames + filenames:
                os.utime(os.path.join(dirpath, name), (1714564800, 1714564800))
        tmp = Path(stage) / "out.zip"
        subprocess.run(["zip", "-0", "-q", "-r", "-X", str(tmp), "--"] + tops, cwd=stage,
                       check=True, stdout=subprocess.DEVNULL)
        shutil.copyfile(tmp, archive)
    return archive


def dos_tree(root):
    """Every entry under root, names upper case: 'dir' or the file's bytes
    without carriage returns (a digest of them for a long file)."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = Path(dirpath) / name
            key = str(full.relative_to(root)).upper()
            if full.is_dir():
                found[key] = "dir"
                continue
            data = full.read_bytes().replace(b"\r", b"")
            found[key] = data if len(data) < 400 else hashlib.sha1(data).hexdigest()
    return found


def same_text(out):
    return out.replace("\r", "").upper()


def same_lines(out):
    """The lines of a run's output in byte order: DOS lists the names of a
    folder in its own order, the host sorts them."""
    return sorted(same_text(out).splitlines())


# ---- trees -------------------------------------------------------------------

def tree_with(repo=(), installed=(), extra=None, after=None):
    """A setup: stored ZIP packages (name, members) in C:\\REPO, others
    installed by the host build from C:\\INST before the row, extra(c)
    before those installs and after(c) once they are done."""
    def setup(c):
        for folder, packages in (("REPO", repo), ("INST", installed)):
            for name, members in packages:
                make_stored_zip(c / folder / ("%s.zip" % name), members)
        if extra:
            extra(c)
    setup.install = ["C:\\INST\\%s.zip" % name for name, _ in installed]
    setup.after = after
    return setup


FOO1 = ("foo", foo_v1())
FOO2 = ("foo", foo_v2())
BAR = ("bar", package("bar", "1.0", files={"bin/bar.com": "bar"},
                      scripts={"depends.txt": "foo\r\n"}))
CONF = ("conf", package("conf", "1.0", files={"bin/conf.com": "c"}, scripts={
    "install.bat": "@ECHO OFF\r\nECHO configuring conf\r\nECHO done > %DOSDIR%\\CONF.TXT\r\n"}))
ODD_LSM = ("odd", package("odd", "1.0", files={"bin/odd.com": "o"}, lsm_text=(
    "Begin3\r\nVersion: 1.0\r\nDescription: before\x00after\r\nAuthor: " + "a" * 5000 + "\r\nEnd\r\n")))
KEEP = ("keep", package("keep", "1.0", files={"bin/keep.com": "k"}, scripts={
    "upgraded.bat": "@ECHO OFF\r\nECHO keep upgraded\r\n", "install.bas": '10 PRINT "keep configured"\n20 SYSTEM\n'}))
LEGACY = ("old", {"appinfo/old.lsm": "Begin3\r\nVersion: 0.9\r\nDescription: Old style.\r\nEnd\r\n",
                  "packages/old.lst": "bin/old.com\r\n", "bin/old.com": "old"})
CATALOG = "1.1:Zu wenige Argumente.\\n\n3.4:Kein Paket gefunden: %s\\n\n3.11:Wirklich %s entfernen (J/N)? \n4.0:J\n"


def catalog(c):
    (c / "NLS" / "DE").mkdir(parents=True)
    (c / "NLS" / "DE" / "MOVRA").write_text(CATALOG)


def legacy(c):
    _stage(LEGACY[1], c / "DOS")


def odd_list(c):
    """A record whose list holds a zero byte and a line longer than a read."""
    _stage({"packages/odd.lst": b"bin/odd.com\r\nbin/z\x00ero.com\r\n" + b"b" * 400 + b"\r\n",
            "bin/odd.com": "o", "appinfo/odd.lsm": "Begin3\r\nVersion: 1\r\nEnd\r\n"}, c / "DOS")


def user_file_in_keep(c):
    (c / "DOS" / "packages" / "keep" / "USER.CFG").write_text("mine\r\n")


def old_lock_file(c):
    (c / "DOS" / "packages" / "MOVRA.LCK").write_text("")


def read_only_installed(c):
    (c / "DOS" / "bin" / "foo.com").chmod(0o444)


@unittest.skipUnless(HAVE_DOSBOX, "dosbox is not installed")
class DosCompareCase(MovraTestCase):
    """Plays rows on the host build and on MOVRA.EXE in DOSBox (K:\\ holds
    MOVRA.EXE and the test kit named in KIT) and compares them."""

    KIT = ("testkit/UNZIP.EXE",)

    def setUp(self):
        super().setUp()
        for needed in (DOS_BIN, DOS_DIR / "MOVRA.EXE") + tuple(DOS_DIR / k for k in self.KIT):
            if not needed.is_file():
                self.fail("%s is missing" % needed)
        self.kit = self.scratch / "kit"
        self.kit.mkdir()
        for name in ("MOVRA.EXE",) + self.KIT:
            shutil.copy(DOS_DIR / name, self.kit / Path(name).name)
        self.tmp = self.scratch / "tmpdir"
        self.tmp.mkdir()
        self.trees = 0

    def fresh_tree(self, setup):
        """A new drive C: with DOS, TMP, WORK and REPO, filled by setup."""
        self.trees += 1
        c = self.scratch / ("t%d" % self.trees) / "c"
        for folder in ("DOS", "TMP", "WORK", "REPO"):
            (c / folder).mkdir(parents=True)
        if setup:
            setup(c)
            for archive in getattr(setup, "install", ()):
                result = self.host_run(c, ("/F", archive), None, {}, "WORK")
                self.assertEqual(result[0], 0, result)
            if getattr(setup, "after", None):
                setup.after(c)
        return c

    def base_env(self, c, env):
        run_env = with_overrides(self.env, {
            "MOVRA_DRIVE_C": str(c), "TMPDIR": str(self.tmp), "COMSPEC": str(DOS_BIN),
            "PATH": SYSTEM_PATH})
        return with_overrides(run_env, env)

    def host_run(self, c, args, keys, env, cwd):
        proc = subprocess.run([str(self.movra), *args], input=_as_bytes(keys or ""),
                              capture_output=True, cwd=str(c / cwd), env=self.base_env(c, env),
                              timeout=300)
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")

    def dos_run(self, c, args, keys, env, cwd, program=("K:\\MOVRA.EXE",)):
        """MOVRA.EXE in DOSBox, or the DOS words of `program` in its place."""
        run_env = self.base_env(c, env)
        # A row's own COMSPEC (a DOS path) goes into DOS too.
        handed = DOS_VARIABLES + (("COMSPEC",) if "COMSPEC" in env else ())
        run_env.update(MOVRA_DRIVE_K=str(self.kit), MOVRA_DOS_PATH="K:\\;Z:\\;C:\\DOS\\BIN",
                       MOVRA_DOS_ENV=";".join(handed))
        keys_file = c.parent / "keys"
        keys_file.write_bytes(_as_bytes(keys or ""))
        run_env["MOVRA_DOS_STDIN"] = str(keys_file)
        proc = subprocess.run([str(DOS_BIN), "/c", *program, *args], capture_output=True,
                              cwd=str(c / cwd), env=run_env, timeout=300)
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")

    @property
    def movra(self):
        from movra_e2e import MOVRA_BIN
        return MOVRA_BIN

    def play(self, setup, steps, env, cwd, runners):
        """Runs the steps on a fresh tree, step i by runners[i]; the results
        and the tree afterwards."""
        c = self.fresh_tree(setup)
        results = []
        for (args, keys), runner in zip(steps, runners):
            results.append(runner(c, args, keys, env, cwd))
        return results, dos_tree(c)

    def assertSamePlay(self, label, host, dos, unordered=False):
        """The same output, exit codes and tree; with unordered, the same
        lines in any order (a search over several packages)."""
        (host_results, host_tree), (dos_results, dos_tree_) = host, dos
        printed = same_lines if unordered else same_text
        for step, (h, d) in enumerate(zip(host_results, dos_results)):
            with self.subTest(row=label, step=step):
                self.assertEqual(d[2], "", "bridge complained: %s" % d[2])
                self.assertEqual(printed(d[1]), printed(h[1]),
                                 "host printed:\n%s\nDOS printed:\n%s" % (h[1], d[1]))
                self.assertEqual(d[0], h[0], "exit codes: host %s, DOS %s" % (h[0], d[0]))
        with self.subTest(row=label, tree=True):
            self.assertEqual(dos_tree_, host_tree)

    def compare_table(self, rows, unordered=False):
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            futures = []
            for label, setup, steps, env, cwd in rows:
                futures.append((label,
                                pool.submit(self.play, setup, steps, env, cwd, [self.host_run] * len(steps)),
                                pool.submit(self.play, setup, steps, env, cwd, [self.dos_run] * len(steps))))
            for label, host, dos in futures:
                self.assertSamePlay(label, host.result(), dos.result(), unordered)


class DosProgramTest(DosCompareCase):

    def test_every_operation_as_on_the_host(self):
        foo = tree_with(repo=[FOO1])
        foo_installed = tree_with(installed=[FOO1])
        long_dosdir = "C:\\" + "\\".join(["LONGNAME"] * 16)
        german = {"LANG": "de", "NLSPATH": "C:\\NLS"}
        rows = [
            # label, setup, [(args, keys)], env, current directory
            ("install", foo, [(("C:\\REPO\\foo.zip",), None)], {}, "WORK"),
            ("install from the current directory", foo, [(("foo.zip",), None)], {}, "REPO"),
            ("install through PKGDIRS", foo, [(("foo.zip",), None)], {"PKGDIRS": "C:\\REPO"}, "WORK"),
            ("extract only", foo, [(("/E", "C:\\REPO\\foo.zip"), None)], {}, "WORK"),
            ("upgrade asked, yes", tree_with(installed=[FOO1], repo=[FOO2]),
             [(("C:\\REPO\\foo.zip",), None)], {}, "WORK"),
            ("removal answered y", foo_installed, [(("/REMOVE", "foo"), "y")], {}, "WORK"),
            ("removal answered n", foo_installed, [(("/REMOVE", "foo"), "n")], {}, "WORK"),
            ("removal without keys", foo_installed, [(("/REMOVE", "foo"), None)], {}, "WORK"),
            ("forced removal", foo_installed, [(("/F", "/REMOVE", "foo"), None)], {}, "WORK"),
            ("removal of a package with more scripts", tree_with(installed=[KEEP]),
             [(("/REMOVE", "keep"), "y"), (("/DISPLAY", "*"), None), (("/CONFIGURE", "keep"), None)], {}, "WORK"),
            ("removal leaving a user's file in the script folder", tree_with(installed=[KEEP], after=user_file_in_keep),
             [(("/REMOVE", "keep"), "y"), (("/DISPLAY", "*"), None)], {}, "WORK"),
            ("an older MOVRA's lock file", tree_with(installed=[FOO1], after=old_lock_file),
             [(("/DISPLAY", "*"), None), (("/F", "/REMOVE", "foo"), None)], {}, "WORK"),
            ("check", tree_with(installed=[FOO1, BAR]), [(("/CHECK", "bar"), None)], {}, "WORK"),
            ("configure without a script", foo_installed, [(("/CONFIGURE", "foo"), None)], {}, "WORK"),
            ("configure running install.bat", tree_with(installed=[CONF]),
             [(("/CONFIGURE", "conf"), None)], {}, "WORK"),
            ("descriptions", foo_installed,
             [(("/DESC", "foo"), None), (("/DESC:VERSION", "foo"), None),
              (("/DESC:NOSUCH", "foo"), None)], {}, "WORK"),
            ("a dependency missing, answered n", tree_with(repo=[BAR]), [(("C:\\REPO\\bar.zip",), "n")], {}, "WORK"),
            ("a dependency met", tree_with(installed=[FOO1], repo=[BAR]), [(("C:\\REPO\\bar.zip",), None)], {}, "WORK"),
            ("legacy layout removed", tree_with(extra=legacy),
             [(("/DISPLAY", "*"), None), (("/F", "/REMOVE", "old"), None)], {}, "WORK"),
            ("legacy word form", foo,
             [(("/B", "X", "binary", "install", "foo.zip", "C:\\REPO"), None),
              (("/B", "X", "configure", "foo"), None)], {}, "WORK"),
            ("help", None, [(("/?",), None), (("/?E",), None), ((), None)], {}, "WORK"),
            ("catalog", tree_with(extra=catalog), [((), None), (("/REMOVE", "nosuch"), None)], german, "WORK"),
            ("catalog's yes letter", tree_with(installed=[FOO1], extra=catalog),
             [(("/REMOVE", "foo"), "y"), (("/REMOVE", "foo"), "j")], german, "WORK"),
            ("DOSDIR unset", foo, [(("C:\\REPO\\foo.zip",), None), ((), None)], {"DOSDIR": None}, "WORK"),
            ("DOSDIR empty", foo, [(("C:\\REPO\\foo.zip",), None)], {"DOSDIR": ""}, "WORK"),
            ("DOSDIR missing", foo, [(("C:\\REPO\\foo.zip",), None)], {"DOSDIR": "C:\\NODOS"}, "WORK"),
            ("DOSDIR too long", foo, [(("C:\\REPO\\foo.zip",), None), (("/DISPLAY", "*"), None)],
             {"DOSDIR": long_dosdir}, "WORK"),
            ("not installed", None, [(("/REMOVE", "nosuch"), None), (("/CHECK", "nosuch"), None),
                                     (("/DESC", "nosuch"), None)], {}, "WORK"),
            ("unknown option", foo, [(("/WHAT", "foo.zip"), None)], {}, "WORK"),
            ("MOVRA's default options", foo_installed, [(("/REMOVE", "foo"), None)], {"MOVRA": "F"}, "WORK"),
            # DOSBox has no network and its PATH no WGET: both fail alike.
            ("a download", None, [(("http://127.0.0.1:9/foo.zip",), None)], {}, "WORK"),
            ("no such package file", None, [(("nosuch.zip",), None), (("C:\\NOSUCH\\X.ZIP",), None)],
             {}, "WORK"),
        ]
        self.compare_table(rows)

    def test_searches_over_several_packages_as_on_the_host(self):
        """Either order of a search gives the same listed lines and the same
        outcome for every package."""
        two_installed = tree_with(installed=[FOO1, CONF])
        rows = [
            ("display", two_installed, [(("/DISPLAY", "*"), None), (("/DISPLAY", "f*"), None)], {}, "WORK"),
            ("check every package", tree_with(installed=[FOO1, BAR, CONF]), [(("/CHECK", "*"), None)], {}, "WORK"),
            ("remove every package", two_installed, [(("/F", "/REMOVE", "*"), None), (("/DISPLAY", "*"), None)],
             {}, "WORK"),
            ("install every archive", tree_with(repo=[FOO1, CONF]),
             [(("C:\\REPO\\*.ZIP",), None), (("/DISPLAY", "*"), None)], {}, "WORK"),
        ]
        self.compare_table(rows, unordered=True)

    def test_a_store_of_ten_thousand_packages(self):
        """/DISPLAY * and /CHECK * list and check every package of a store
        far bigger than MOVRA.EXE's data segment, as the host build does."""
        count = 10000

        def store(c):
            packages, appinfo = c / "DOS" / "PACKAGES", c / "DOS" / "APPINFO"
            appinfo.mkdir()
            for i in range(count):
                name = "P%05d" % i
                (packages / name).mkdir(parents=True)
                (packages / (name + ".LST")).write_text("appinfo/%s.lsm\r\n" % name.lower())
                (appinfo / (name + ".LSM")).write_text("Begin3\r\nVersion: 1\r\nEnd\r\n")
        steps = [(("/DISPLAY", "*"), None), (("/CHECK", "*"), None)]
        host = self.play(store, steps, {}, "WORK", [self.host_run] * 2)
        dos = self.play(store, steps, {}, "WORK", [self.dos_run] * 2)
        self.assertEqual(len(same_lines(dos[0][0][1])), count)
        self.assertSamePlay("ten thousand", host, dos, unordered=True)

    def test_bad_input_as_on_the_host(self):
        rows = [
            ("a name longer than 8.3", tree_with(repo=[FOO1]), [(("ABCDEFGHIJ.ZIPX",), None)], {}, "REPO"),
            ("an LSM with a zero byte and a long line", tree_with(installed=[ODD_LSM]),
             [(("/DESC", "odd"), None), (("/DESC:AUTHOR", "odd"), None), (("/DISPLAY", "*"), None)],
             {}, "WORK"),
            ("a list with a zero byte and a long line", tree_with(extra=odd_list),
             [(("/F", "/REMOVE", "odd"), None)], {}, "WORK"),
            ("an upgrade over a read-only file", tree_with(installed=[FOO1], repo=[FOO2], after=read_only_installed),
             [(("C:\\REPO\\foo.zip",), "y")], {}, "WORK"),
            ("COMSPEC naming a missing program", tree_with(repo=[CONF]),
             [(("C:\\REPO\\conf.zip",), None)], {"COMSPEC": "C:\\NOCMD.COM"}, "WORK"),
        ]
        self.compare_table(rows)

    def test_either_build_carries_on_what_the_other_did(self):
        """Installed by one build, upgraded or removed by the other: the same
        as the host build alone."""
        setup = tree_with(repo=[FOO2], extra=lambda c: make_stored_zip(c / "INST" / "foo.zip", FOO1[1]))
        runs = {"host": self.host_run, "DOS": self.dos_run}
        plays = [
            ("upgrade", [(("C:\\INST\\foo.zip",), None), (("C:\\REPO\\foo.zip",), "y")]),
            ("removal", [(("C:\\INST\\foo.zip",), None), (("/REMOVE", "foo"), "y")]),
            ("forced removal", [(("C:\\INST\\foo.zip",), None), (("/F", "/REMOVE", "foo"), None)]),
        ]
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            futures = []
            for label, steps in plays:
                alone = pool.submit(self.play, setup, steps, {}, "WORK", [self.host_run] * 2)
                for first, second in (("host", "DOS"), ("DOS", "host")):
                    crossed = pool.submit(self.play, setup, steps, {}, "WORK", [runs[first], runs[second]])
                    futures.append(("%s: %s then %s" % (label, first, second), alone, crossed))
            for label, alone, crossed in futures:
                self.assertSamePlay(label, alone.result(), crossed.result())

    def test_member_names_as_on_the_host(self):
        """A member that would write another package's records is refused
        by both builds before anything is unpacked. Upper-case members, as
        DOS zip tools store them, installed by the host build beside the
        lower-case folders of another package: DOSBox then shows one folder
        of each name, and MOVRA.EXE finds, describes and removes the package
        as the host build does."""
        low = ("low", package("low", "1.0", files={"bin/low.com": "low", "bin/shared.txt": "low's"}))
        upper = ("UPPER", {"APPINFO/UPPER.LSM": lsm("UPPER", "2.0", "Made in DOS."),
                           "PACKAGES/UPPER/REMOVE.BAT": "@ECHO OFF\r\nECHO removing upper\r\n",
                           "BIN/UPPER.COM": "upper", "BIN/SHARED.TXT": "upper's"})
        evil = ("evil", package("evil", "1.0", files={"bin/evil.com": "e", "packages/low.lst": "bin/low.com\r\n"}))
        rows = [
            ("a member that would write a list", tree_with(installed=[low], repo=[evil]),
             [(("C:\\REPO\\evil.zip",), None), (("/F", "/REMOVE", "evil"), None), (("/DISPLAY", "*"), None)],
             {}, "WORK"),
            ("a DOS-made archive", tree_with(installed=[low, upper]),
             [(("/DISPLAY", "*"), None), (("/DESC", "UPPER"), None), (("/F", "/REMOVE", "UPPER"), None),
              (("/DISPLAY", "*"), None)], {}, "WORK"),
        ]
        self.compare_table(rows, unordered=True)

    def test_the_platform_layer_in_dos(self):
        scratch = self.drive_c / "SCR"
        (scratch / "BIG").mkdir(parents=True)
        for i in range(10000):
            (scratch / "BIG" / ("F%05d" % i)).touch()
        shutil.copy(DOS_DIR / "testkit" / "CHECK.EXE", self.kit / "CHECK.EXE")
        env = with_overrides(self.env, {"MOVRA_DRIVE_K": str(self.kit), "TMPDIR": str(self.tmp),
                                        "MOVRA_DOS_PATH": "K:\\;Z:\\"})
        proc = subprocess.run([str(DOS_BIN), "/c", "K:\\CHECK.EXE"], capture_output=True, text=True,
                              cwd=str(scratch), env=env, timeout=300)
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, "0 failed\n", ""))


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""MOVRA.EXE's limits in DOSBox beside build/movra on the host: a chain of
needs as deep as MOVRA nests them and one deeper, within DOS's default file
handles and with a stack too small for it; file lists naming hundreds and
thousands of folders; packages and needs named after DOS devices.

DOSBox has no FILES= (its system file table holds 127 entries): the test
kit's EATFILES.EXE leaves as few free as FILES=20 does once DOS's own
devices and a redirection hold theirs. TINYSTK.EXE is MOVRA.EXE linked with
a 10 KB stack instead of its own."""

import functools
import re
import unittest

from movra_e2e import package
from test_dos_program import DosCompareCase, make_stored_zip, same_text, tree_with

NEEDS_DEPTH_MAX = 32
# What FILES=20 leaves a program started at the prompt with its output in a
# file: CON, AUX and PRN hold three entries, the redirection one.
FILES_20_FREE = 16
INSTALLED = "Unpacking....\nPackage installed.\n"


def ask_needs(name):
    return 'This package needs "%s" installed\nInstall (Y/N)? y\n\r' % name


def chain(depth):
    """P0 needs P1 ... P<depth>, each with a file of its own; the archives in
    C:\\REPO, where the dispatcher finds them from the current directory."""
    def repo(c):
        for i in range(depth + 1):
            scripts = {"depends.txt": "P%d\r\n" % (i + 1)} if i < depth else {}
            make_stored_zip(c / "REPO" / ("P%d.zip" % i),
                            package("P%d" % i, files={"bin/p%d.com" % i: "p%d" % i}, scripts=scripts))
    return repo


def many_folders(name, count):
    """An installed package whose list names `count` folders below one of
    its own, a hundred to a folder, each with a file, parents first as unzip
    lists them."""
    def installed(c):
        dos = c / "DOS"
        lines = ["%s/" % name]
        for i in range(count):
            if i % 100 == 0:
                lines.append("%s/p%02d/" % (name, i // 100))
            folder = "%s/p%02d/d%02d" % (name, i // 100, i % 100)
            (dos / folder).mkdir(parents=True)
            (dos / folder / "f.txt").write_text("x")
            lines += [folder + "/", folder + "/f.txt"]
        (dos / "packages" / name.upper()).mkdir(parents=True)
        lines += ["packages/%s/" % name]
        (dos / "packages" / (name.upper() + ".LST")).write_text("\r\n".join(lines) + "\r\n")
    return installed


def device_records(c):
    """Records that an older host build made for packages named NUL and CON,
    and an LSM named after a device that another archive dropped."""
    dos = c / "DOS"
    for name in ("NUL", "CON"):
        (dos / "packages" / name).mkdir(parents=True)
        (dos / "packages" / name / "REMOVE.BAT").write_text("@ECHO OFF\r\n")
        (dos / "packages" / (name + ".LST")).write_text("bin/%s.com\r\n" % name.lower())
        (dos / "bin").mkdir(exist_ok=True)
        (dos / "bin" / (name.lower() + ".com")).write_text(name)
    (dos / "appinfo" / "NUL.LSM").write_text("Begin3\r\nVersion: 1\r\nDescription: A device.\r\nEnd\r\n")
    # An archive that a host folder may hold under a device's name.
    make_stored_zip(c / "REPO" / "CON.ZIP", package("CON", files={"bin/con.com": "con"}))


class DosLimitsTest(DosCompareCase):

    KIT = ("testkit/UNZIP.EXE", "testkit/EATFILES.EXE", "testkit/TINYSTK.EXE")

    def test_a_chain_of_needs_as_deep_as_it_may_go_and_deeper(self):
        """Both builds install a chain NEEDS_DEPTH_MAX deep whole, also where
        DOS has only FILES=20's handles; one a level deeper ends with the same
        message and exit code on both, with nothing recorded."""
        deepest = chain(NEEDS_DEPTH_MAX)
        deeper = chain(NEEDS_DEPTH_MAX + 1)
        keys = "y" * NEEDS_DEPTH_MAX
        install = [(("C:\\REPO\\P0.ZIP",), keys), (("/DISPLAY", "*"), None)]
        files_20 = functools.partial(self.dos_run, program=("K:\\EATFILES.EXE", str(FILES_20_FREE),
                                                            "K:\\MOVRA.EXE"))
        plays = [
            ("%d deep" % NEEDS_DEPTH_MAX, deepest, self.dos_run),
            ("%d deep with FILES=20" % NEEDS_DEPTH_MAX, deepest, files_20),
            ("%d deep" % (NEEDS_DEPTH_MAX + 1), deeper, self.dos_run),
        ]
        results = {}
        for label, setup, runner in plays:
            host = self.play(tree_with(extra=setup), install, {}, "WORK", [self.host_run] * 2)
            dos = self.play(tree_with(extra=setup), install, {}, "WORK", [runner] * 2)
            self.assertSamePlay(label, host, dos, unordered=True)
            results[label] = host

        (code, out, _), listing = results["%d deep" % NEEDS_DEPTH_MAX][0]
        tree = results["%d deep" % NEEDS_DEPTH_MAX][1]
        self.assertEqual(code, 0, out)
        self.assertEqual(out, "".join(ask_needs("P%d" % i) for i in range(1, NEEDS_DEPTH_MAX + 1))
                         + INSTALLED * (NEEDS_DEPTH_MAX + 1))
        for i in range(NEEDS_DEPTH_MAX + 1):
            with self.subTest(package=i):
                self.assertEqual(tree.get("DOS/BIN/P%d.COM" % i), b"p%d" % i)
                self.assertIn("DOS/PACKAGES/P%d.LST" % i, tree)
        self.assertEqual(len(listing[1].split()), NEEDS_DEPTH_MAX + 1)

        (code, out, _), listing = results["%d deep" % (NEEDS_DEPTH_MAX + 1)][0]
        tree = results["%d deep" % (NEEDS_DEPTH_MAX + 1)][1]
        self.assertEqual(code, 1, out)
        self.assertIn('"P%d" not installed: dependencies nested more than %d deep.\n'
                      % (NEEDS_DEPTH_MAX + 1, NEEDS_DEPTH_MAX), out)
        self.assertNotIn(ask_needs("P%d" % (NEEDS_DEPTH_MAX + 1)), out)
        # Every package of the chain was taken off again.
        self.assertEqual([k for k in tree if k.startswith("DOS/")], ["DOS/PACKAGES"])

    def test_a_stack_too_small_for_the_chain(self):
        """MOVRA.EXE with too little stack for the chain ends where it would
        run into its data, with "Insufficient memory." and exit code 7, and
        leaves what a kill at that moment leaves: the packages begun so far
        with their lists whole, their records and their marks of an install
        not ended, no content."""
        steps = [(("C:\\REPO\\P0.ZIP",), "y" * NEEDS_DEPTH_MAX)]
        tiny = functools.partial(self.dos_run, program=("K:\\TINYSTK.EXE",))
        host = self.play(tree_with(extra=chain(NEEDS_DEPTH_MAX)), steps, {}, "WORK", [self.host_run])
        ((code, out, err),), tree = self.play(tree_with(extra=chain(NEEDS_DEPTH_MAX)), steps, {}, "WORK", [tiny])
        self.assertEqual((code, err), (7, "Insufficient memory.\n"), out)
        begun = len(re.findall(r"Install \(Y/N\)\? y", out))
        self.assertGreater(begun, 1, out)
        self.assertLess(begun, NEEDS_DEPTH_MAX, out)
        self.assertEqual(same_text(out), same_text("".join(ask_needs("P%d" % i) for i in range(1, begun + 1))))
        host_tree = host[1]
        expected = {"DOS/PACKAGES": "dir"}
        for i in range(begun):
            for key in ("DOS/PACKAGES/P%d.LST" % i, "DOS/PACKAGES/P%d" % i, "DOS/PACKAGES/P%d/DEPENDS.TXT" % i):
                expected[key] = host_tree[key]
            expected["DOS/PACKAGES/P%d.UNF" % i] = b""
        self.assertEqual({k: v for k, v in tree.items() if k.startswith("DOS/")}, expected)

    def test_lists_of_many_folders_as_on_the_host(self):
        rows = [
            ("%d folders" % count, tree_with(extra=many_folders("big", count)),
             [(("/F", "/REMOVE", "big"), None), (("/DISPLAY", "*"), None)], {}, "WORK")
            for count in (600, 5000)
        ]
        self.compare_table(rows)
        for count in (600, 5000):
            host = self.play(tree_with(extra=many_folders("big", count)), rows[0][2][:1], {}, "WORK",
                             [self.host_run])
            self.assertEqual(host[0][0][:2], (0, ""))
            self.assertEqual(sorted(k for k in host[1] if k.startswith("DOS/")), ["DOS/PACKAGES"])

    def test_names_of_devices_as_on_the_host(self):
        """A package, a need or an LSM named after a device is handled as one
        that is not there; every other package of the run still is."""
        setup = tree_with(installed=[("foo", package("foo", files={"bin/foo.com": "foo"}))],
                          repo=[("needcon", package("needcon", files={"bin/needcon.com": "n"},
                                                    scripts={"depends.txt": "CON\r\nLPT1 || AUX.X\r\n"}))],
                          extra=None, after=device_records)
        # A hang reading a device ends the run well before the default time-out.
        env = {"MOVRA_DOS_TIMEOUT": "60"}
        rows = [
            ("display", setup, [(("/DISPLAY", "*"), None)], env, "WORK"),
            ("descriptions", setup, [(("/DESC", "*"), "xxxx"), (("/DESC", "nul"), None)], env, "WORK"),
            ("removal by name", setup, [(("/F", "/REMOVE", "NUL"), None), (("/REMOVE", "con.txt"), "y")],
             env, "WORK"),
            ("needs answered y", setup, [(("C:\\REPO\\NEEDCON.ZIP",), "yyy")], env, "WORK"),
            ("an archive named after a device", setup,
             [(("C:\\REPO\\CON.ZIP",), None), (("/F", "C:\\REPO\\*.ZIP"), "yyy")], env, "WORK"),
            ("removal of every package", setup, [(("/F", "/REMOVE", "*"), None), (("/DISPLAY", "*"), None)],
             env, "WORK"),
        ]
        self.compare_table(rows, unordered=True)
        host = {label: self.play(s, steps, e, cwd, [self.host_run] * len(steps)) for label, s, steps, e, cwd in rows}
        devices = "No package found: CON\nNo package found: NUL\n"
        results, tree = host["removal of every package"]
        self.assertEqual(results, [(2, devices, ""), (2, devices, "")])
        self.assertNotIn("DOS/BIN/FOO.COM", tree)
        self.assertEqual(tree["DOS/BIN/NUL.COM"], b"NUL")
        self.assertEqual(host["needs answered y"][0][0][:2],
                         (1, ask_needs("CON") + "No package found: CON.zip\n" + ask_needs("LPT1")
                          + "No package found: LPT1.zip\n"))
        self.assertEqual(host["an archive named after a device"][0][0][:2], (2, "No package found: CON.ZIP\n"))


if __name__ == "__main__":
    unittest.main(verbosity=2)

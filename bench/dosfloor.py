#!/usr/bin/env python3
"""MOVRA.EXE against the floor of each piece of work (called by bench/dosfloor).

The floor of a case is a minimal DOS program (bench/floors/*.asm) that makes
the DOS calls the work needs and nothing more, run the same way: through
movra-dos, with the bridge's own DOSBox configuration. Own time is a run
less a run of REM (the emulator's start and stop). Every case is measured
with DOSBox's default core and with core=dynamic; as single runs, each its
own emulator start, and, where the work leaves the tree as it was, as REPEAT
runs in one start (a batch file, less a batch file of as many REM lines).
The runs of a case go REM, MOVRA.EXE, floor, the order turned every round;
a figure is the median over the rounds of a run less that round's REM run.

Bound of every case: MOVRA.EXE's own time at most 2 x the floor's + 20 ms;
/DISPLAY ZZZ on an empty store at most 10 ms, /? at most 15 ms.

usage: dosfloor.py MOVRA_DOS DOS_DIR FLOORS_DIR OUT.md RUNS [--quick] [--only=PART ...]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from doszip import stored_zip

# Set by main() from the command line (bench/doscycles.py imports the trees
# and cases and sets them itself).
BRIDGE = DOS_DIR = FLOORS = OUT = None
RUNS, QUICK = 0, False
REPEAT = 5
CORES = ("normal", "dynamic")


def lsm(name):
    return ("Begin3\r\nTitle: %s\r\nVersion: 1.0\r\nDescription: bench package %s\r\n"
            "Keywords: bench\r\nEnd\r\n" % (name, name))


def store(c, count, depends=True):
    """`count` installed packages: a script folder, a list and an LSM each;
    each DEPENDS.TXT needs two installed packages and conflicts with a
    missing one (read, asked about, nothing to ask the user)."""
    packages, appinfo = c / "DOS" / "PACKAGES", c / "DOS" / "APPINFO"
    packages.mkdir(parents=True)
    appinfo.mkdir(parents=True)
    for i in range(count):
        name = "P%05d" % i
        (packages / name).mkdir()
        (packages / (name + ".LST")).write_text("appinfo/%s.lsm\r\n" % name.lower())
        (appinfo / (name + ".LSM")).write_text(lsm(name))
        if depends:
            (packages / name / "DEPENDS.TXT").write_text(
                "P%05d\r\nP%05d\r\n!ZZMISS\r\n" % ((i + 1) % count, (i + 2) % count))


def installed(c, name, files):
    """One installed package of `files` files, as an unzip listing names them
    (and as the unpacker left them): folders with a trailing '/', then their
    files, in folders of 100."""
    lines = ["bin/", "doc/", "doc/%s/" % name.lower()]
    per = 100
    for f in range(files):
        folder = "doc/%s/d%02d" % (name.lower(), f // per)
        if f % per == 0:
            lines.append(folder + "/")
            (c / "DOS" / folder).mkdir(parents=True)
        member = "%s/f%05d.txt" % (folder, f)
        (c / "DOS" / member).write_text("x" * 64)
        lines.append(member)
    (c / "DOS" / "bin").mkdir(exist_ok=True)
    (c / "DOS" / "bin" / (name.lower() + ".exe")).write_text("x")
    lines.append("bin/%s.exe" % name.lower())
    script = c / "DOS" / "PACKAGES" / name
    script.mkdir(parents=True)
    (script / "DEPENDS.TXT").write_text("")
    lines += ["packages/", "packages/%s/" % name.lower(), "packages/%s/depends.txt" % name.lower()]
    (c / "DOS" / "PACKAGES" / (name + ".LST")).write_text("\r\n".join(lines) + "\r\n")


TEN = ["TEN%d" % i for i in range(10)]


def ten_archives(pkgs):
    pkgs.mkdir(parents=True)
    for name in TEN:
        low = name.lower()
        stored_zip(pkgs / (name + ".ZIP"), {
            "bin/%s.com" % low: "x",
            "doc/%s/readme.txt" % low: "read me\r\n",
            "appinfo/%s.lsm" % low: lsm(name),
            "packages/%s/install.bat" % low: "@ECHO OFF\r\nECHO %s configured\r\n" % name}, pkgs)


def ten_floor_bat():
    """The same unpacker and COMMAND.COM runs as MOVRA.EXE makes, in a batch file."""
    lines = ["@ECHO OFF", "MD C:\\DOS\\PACKAGES"]
    for name in TEN:
        lines += ["UNZIP -Z -1 %s.ZIP > C:\\DOS\\PACKAGES\\%s.LST" % (name, name),
                  "UNZIP -qq -o -C -d C:\\DOS %s.ZIP packages/* > NUL" % name,
                  "UNZIP -qq -o -C -d C:\\DOS %s.ZIP -x packages/* > NUL" % name,
                  "Z:\\COMMAND.COM /C C:\\DOS\\PACKAGES\\%s\\INSTALL.BAT" % name]
    return "\r\n".join(lines) + "\r\n"


class Bench:
    def __init__(self, scratch):
        self.scratch = scratch
        self.kit = scratch / "kit"
        self.kit.mkdir()
        shutil.copy(DOS_DIR / "MOVRA.EXE", self.kit)
        shutil.copy(DOS_DIR / "testkit" / "UNZIP.EXE", self.kit)
        for com in FLOORS.glob("*.COM"):
            shutil.copy(com, self.kit)
        (self.kit / "TENFLOOR.BAT").write_text(ten_floor_bat())
        self.dynamic = scratch / "dynamic.conf"
        self.dynamic.write_text("[cpu]\r\ncore=dynamic\r\n")
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("MOVRA") and k not in ("LANG", "NLSPATH", "PKGDIRS", "LC_ALL")}
        self.env.update(MOVRA_DRIVE_K=str(self.kit), DOSDIR="C:\\DOS", TEMP="C:\\TMP",
                        TMPDIR=str(scratch), MOVRA_DOS_PATH="K:\\;Z:\\;C:\\DOS\\BIN",
                        COMSPEC=str(BRIDGE), PATH="/usr/bin:/bin")
        self.batches = 0

    def batch(self, words, times):
        """A batch file on K: that runs `words` `times` times."""
        self.batches += 1
        name = "REP%d.BAT" % self.batches
        (self.kit / name).write_text("@ECHO OFF\r\n" + (" ".join(words) + "\r\n") * times)
        return ["K:\\" + name]

    def run(self, c, words, core, cwd=""):
        env = dict(self.env, MOVRA_DRIVE_C=str(c))
        if core == "dynamic":
            env["MOVRA_DOSBOX_CONF"] = str(self.dynamic)
        start = time.perf_counter()
        proc = subprocess.run([str(BRIDGE), "/c", *words], cwd=str(c / cwd), env=env,
                              capture_output=True, text=True, timeout=900)
        return time.perf_counter() - start, proc.returncode, proc.stdout + proc.stderr


class Case:
    """One row: MOVRA.EXE's words and the floor's, the tree they run in."""

    def __init__(self, label, movra, floor, make, fresh=False, cwd="", codes=(0,), bound=None, repeat=True, rounds=1):
        self.label, self.movra, self.floor, self.make = label, movra, floor, make
        self.fresh, self.cwd, self.codes, self.bound, self.repeat = fresh, cwd, codes, bound, repeat
        # Work of a few milliseconds against a run's noise of tens: more rounds.
        self.rounds = rounds


def measure(b, case, core, repeated):
    """Median own times (seconds) of MOVRA.EXE and of its floor, and a
    note when MOVRA.EXE ended with an unexpected code."""
    c = b.scratch / ("tree-" + case.label.replace(" ", "_").replace("/", "").replace("*", "all")
                     .replace(",", "").replace("?", "help"))
    template = Path(str(c) + ".template")
    if not template.exists():
        case.make(template)
    if not case.fresh and not c.exists():
        shutil.copytree(template, c)
    sides = {"REM": ["REM"], "movra": case.movra}
    if case.floor:
        sides["floor"] = case.floor
    if repeated:
        sides = {k: b.batch(v, REPEAT) for k, v in sides.items()}
    times = {k: [] for k in sides}
    note = ""
    order = list(sides)
    for round_ in range(RUNS * case.rounds):
        for side in (order if round_ % 2 == 0 else order[::-1]):
            if case.fresh:
                shutil.rmtree(c, ignore_errors=True)
                shutil.copytree(template, c)
            seconds, code, out = b.run(c, sides[side], core, case.cwd)
            if side == "movra" and code not in case.codes and not note:
                tail = out.strip().splitlines()[-1:]
                note = "exit %d" % code + (" (%s)" % tail[0][:60] if tail else "")
            times[side].append(seconds)
    # Each run less the REM run of its own round: a slow spell of the
    # machine falls on both.
    per = REPEAT if repeated else 1
    own = {k: statistics.median(t - e for t, e in zip(v, times["REM"])) / per
           for k, v in times.items() if k != "REM"}
    return statistics.median(times["REM"]) / per, own.get("movra"), own.get("floor"), note


def fmt(seconds):
    return "%.1f" % (seconds * 1000)


def cases(exe="K:\\MOVRA.EXE"):
    """Every row of the bench: MOVRA.EXE's words, the floor's, the tree."""
    return [
        Case("/DISPLAY *, 500 packages", [exe, "/DISPLAY", "*"], ["K:\\DISPLAY.COM", "C:\\DOS\\PACKAGES\\*.*"],
             lambda c: store(c, 500)),
        Case("/DISPLAY *, 5,000 packages", [exe, "/DISPLAY", "*"], ["K:\\DISPLAY.COM", "C:\\DOS\\PACKAGES\\*.*"],
             lambda c: store(c, 5000, depends=False)),
        Case("/CHECK *, 500 packages", [exe, "/CHECK", "*"], ["K:\\CHECK.COM", "C:\\DOS\\PACKAGES"],
             lambda c: store(c, 500)),
        Case("/DESC, one package", [exe, "/DESC", "P00250"], ["K:\\DESC.COM", "P00250", "C:\\DOS"],
             lambda c: store(c, 500), rounds=3),
        Case("/F /REMOVE, 100 files", [exe, "/F", "/REMOVE", "HUNDRED"], ["K:\\REMOVE.COM", "C:\\DOS", "HUNDRED"],
             lambda c: installed(c, "HUNDRED", 100), fresh=True, repeat=False),
        Case("/F /REMOVE, 2,000 files", [exe, "/F", "/REMOVE", "TWOTHOU"], ["K:\\REMOVE.COM", "C:\\DOS", "TWOTHOU"],
             lambda c: installed(c, "TWOTHOU", 2000), fresh=True, repeat=False),
        Case("ten installs with an install.bat", [exe, "/F"] + [n + ".ZIP" for n in TEN], ["K:\\TENFLOOR.BAT"],
             lambda c: (ten_archives(c / "PKGS"), (c / "DOS").mkdir(), (c / "TMP").mkdir()),
             fresh=True, cwd="PKGS", repeat=False),
        Case("/DISPLAY ZZZ, empty store", [exe, "/DISPLAY", "ZZZ"], None,
             lambda c: ((c / "DOS" / "PACKAGES").mkdir(parents=True)), codes=(2,), bound=0.010, rounds=3),
        Case("/?", [exe, "/?"], None, lambda c: c.mkdir(), codes=(255, 0), bound=0.015, rounds=3),
    ]


def main():
    global BRIDGE, DOS_DIR, FLOORS, OUT, RUNS, QUICK
    BRIDGE, DOS_DIR, FLOORS, OUT = (Path(a) for a in sys.argv[1:5])
    RUNS = int(sys.argv[5])
    QUICK = "--quick" in sys.argv[6:]
    only = [a[len("--only="):].lower() for a in sys.argv[6:] if a.startswith("--only=")]
    scratch = Path(tempfile.mkdtemp(prefix="movra-dosfloor-"))
    rows, ok = [], True
    try:
        b = Bench(scratch)
        for repeated in (False, True):
            for core in CORES:
                for case in cases():
                    if repeated and not case.repeat:
                        continue
                    if only and not any(o in case.label.lower() for o in only):
                        continue
                    empty, movra, floor, note = measure(b, case, core, repeated)
                    limit = case.bound if case.bound is not None else 2 * max(floor, 0.0) + 0.020
                    met = movra <= limit and not note
                    ok = ok and met
                    rows.append((repeated, core, case, empty, movra, floor, limit, met, note))
                    print("%s %s %s: %s ms (floor %s, bound %s) %s %s" % (
                        "repeated" if repeated else "single", core, case.label, fmt(movra),
                        fmt(floor) if floor is not None else "-", fmt(limit), "ok" if met else "MISSED", note),
                        flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    lines = ["# MOVRA.EXE against its DOS floors", "",
             "Medians of %d rounds (3 times as many for `/DESC`, `/DISPLAY ZZZ` and `/?`) through movra-dos,"
             " the bridge's own configuration%s; own time = a run less"
             " the round's run of `REM` (the emulator's start and stop, *empty*); repeated = %d runs in one"
             " start, per run. Bound: MOVRA.EXE ≤ 2 × floor + 20 ms (`/DISPLAY ZZZ` ≤ 10 ms, `/?` ≤ 15 ms)."
             % (RUNS, " (--quick)" if QUICK else "", REPEAT), ""]
    for repeated in (False, True):
        for core in CORES:
            lines += ["### %s, core=%s" % ("Repeated in one start" if repeated else "Single runs", core), "",
                      "| work | empty ms | MOVRA.EXE ms | floor ms | ratio | bound ms | |", "|---|---:|---:|---:|---:|---:|---|"]
            for r, k, case, empty, movra, floor, limit, met, note in rows:
                if r != repeated or k != core:
                    continue
                ratio = "%.2f" % (movra / floor) if floor and floor > 0 else "-"
                lines.append("| `%s` | %s | %s | %s | %s | %s | %s |" % (
                    case.label, fmt(empty), fmt(movra), fmt(floor) if floor is not None else "-", ratio,
                    fmt(limit), ("ok" if met else "**missed**") + (" " + note if note else "")))
            lines.append("")
    # Linearity: the cost of the 4,500 packages between the two stores.
    for core in CORES:
        got = {case.label: (movra, floor) for r, k, case, _, movra, floor, _, _, _ in rows if not r and k == core}
        small, big = got.get("/DISPLAY *, 500 packages"), got.get("/DISPLAY *, 5,000 packages")
        if small and big:
            lines.append("Linearity, core=%s: `/DISPLAY *` per 1,000 packages: %s ms at 500, %s ms at 5,000"
                         " (floor %s and %s)." % (core, fmt(small[0] * 2), fmt(big[0] / 5), fmt(small[1] * 2),
                                                  fmt(big[1] / 5)))
    lines += ["", "All bounds met." if ok else "A bound was missed."]
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_text("\n".join(lines) + "\n")
    print("\n".join(lines))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

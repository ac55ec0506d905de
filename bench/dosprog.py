#!/usr/bin/env python3
"""MOVRA.EXE in DOSBox, side by side in one run (called by bench/dosprog):

1. the size of MOVRA.EXE, and the conventional memory it keeps while a
   package script runs (DOS's MEM before, and from inside the script);
2. its own time in DOS (a bridge run minus a bridge run of an empty command)
   for /DISPLAY * over 500 installed packages and for a 100-file removal,
   beside DOSBox's own commands doing that work (DIR /B of the store, DEL of
   the listed files): at most 1.5 times theirs;
3. ten packages with an install.bat installed by one MOVRA.EXE run, against
   the host build installing them with COMSPEC=movra-dos.

usage: dosprog.py MOVRA MOVRA_DOS DOS_DIR OUT.md [RUNS]
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from doszip import stored_zip

MOVRA, BRIDGE, DOS_DIR, OUT = (Path(a) for a in sys.argv[1:5])
RUNS = int(sys.argv[5]) if len(sys.argv) > 5 else 7
BOUND = 1.5


def lsm(name):
    return "Begin3\r\nTitle: %s\r\nVersion: 1.0\r\nDescription: bench package\r\nEnd\r\n" % name


class Bench:
    def __init__(self, scratch):
        self.scratch = scratch
        self.kit = scratch / "kit"
        self.kit.mkdir()
        shutil.copy(DOS_DIR / "MOVRA.EXE", self.kit)
        shutil.copy(DOS_DIR / "testkit" / "UNZIP.EXE", self.kit)
        self.c = scratch / "c"
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("MOVRA") and k not in ("LANG", "NLSPATH", "PKGDIRS")}
        self.env.update(MOVRA_DRIVE_C=str(self.c), MOVRA_DRIVE_K=str(self.kit), DOSDIR="C:\\DOS",
                        TEMP="C:\\TMP", TMPDIR=str(scratch), MOVRA_DOS_PATH="K:\\;Z:\\;C:\\DOS\\BIN",
                        COMSPEC=str(BRIDGE), PATH="/usr/bin:/bin")

    def fresh(self):
        shutil.rmtree(self.c, ignore_errors=True)
        for folder in ("DOS", "TMP", "PKGS"):
            (self.c / folder).mkdir(parents=True)

    def dos(self, *words, check=True, cwd=""):
        proc = subprocess.run([str(BRIDGE), "/c", *words], cwd=str(self.c / cwd), env=self.env,
                              capture_output=True, text=True, timeout=600)
        if check and proc.returncode != 0:
            raise SystemExit("failed: %s\n%s%s" % (" ".join(words), proc.stdout, proc.stderr))
        return proc.stdout

    def host(self, *args, cwd=""):
        proc = subprocess.run([str(MOVRA), *args], cwd=str(self.c / cwd), env=self.env,
                              capture_output=True, text=True, timeout=600)
        if proc.returncode != 0:
            raise SystemExit("failed: movra %s\n%s%s" % (" ".join(args), proc.stdout, proc.stderr))

    def timed(self, prepare, *words):
        """Median seconds of RUNS bridge runs, prepare() before each (untimed)."""
        times = []
        for _ in range(RUNS):
            if prepare:
                prepare()
            start = time.perf_counter()
            self.dos(*words)
            times.append(time.perf_counter() - start)
        return statistics.median(times)


def free_kb(mem_output):
    m = re.search(r"(\d+) Kb free conventional memory", mem_output)
    return int(m.group(1)) if m else None


def main():
    scratch = Path(tempfile.mkdtemp(prefix="movra-dosprog-"))
    try:
        b = Bench(scratch)
        lines = ["# MOVRA.EXE in DOSBox", ""]

        # 1. Size and memory.
        size = (DOS_DIR / "MOVRA.EXE").stat().st_size
        b.fresh()
        before = free_kb(b.dos("MEM"))
        stored_zip(b.c / "PKGS" / "MEMT.ZIP", {"bin/memt.com": "x",
                                                "packages/memt/install.bat": "@ECHO OFF\r\nMEM\r\n"},
                   b.c / "PKGS")
        during = free_kb(b.dos("K:\\MOVRA.EXE", "/F", "C:\\PKGS\\MEMT.ZIP"))
        kept = before - during
        lines += ["| MOVRA.EXE | |", "|---|---|",
                  "| size | %d bytes |" % size,
                  "| free conventional memory, DOSBox's defaults | %d KB |" % before,
                  "| free while MOVRA.EXE runs a package script | %d KB |" % during,
                  "| kept by MOVRA.EXE (and COMMAND.COM /C) | %d KB (goal: at most 128) |" % kept, ""]
        ok = kept <= 128 and during >= 450

        # 2. Own time against DOSBox's own commands.
        empty = b.timed(None, "REM")

        def store_of_500():
            b.fresh()
            packages = b.c / "DOS" / "PACKAGES"
            appinfo = b.c / "DOS" / "APPINFO"
            packages.mkdir()
            appinfo.mkdir()
            for i in range(500):
                name = "P%05d" % i
                (packages / (name + ".LST")).write_text("appinfo/%s.lsm\r\n" % name.lower())
                (packages / name).mkdir()
                (appinfo / (name + ".LSM")).write_text(lsm(name))
        store_of_500()
        display = b.timed(None, "K:\\MOVRA.EXE", "/DISPLAY", "*") - empty
        dir_b = b.timed(None, "DIR", "/B", "C:\\DOS\\PACKAGES") - empty

        names = ["file%03d.txt" % i for i in range(100)]
        def installed_100():
            b.fresh()
            folder = b.c / "DOS" / "DOC" / "HUNDRED"
            folder.mkdir(parents=True)
            for n in names:
                (folder / n.upper()).write_text("x" * 200)
            packages = b.c / "DOS" / "PACKAGES"
            (packages / "HUNDRED").mkdir(parents=True)
            (packages / "HUNDRED.LST").write_text("".join("doc/hundred/%s\r\n" % n for n in names))
            (b.c / "DELS.BAT").write_text("@ECHO OFF\r\n" + "".join(
                "DEL C:\\DOS\\DOC\\HUNDRED\\%s\r\n" % n for n in names))
        removal = b.timed(installed_100, "K:\\MOVRA.EXE", "/F", "/REMOVE", "HUNDRED") - empty
        dels = b.timed(installed_100, "DELS.BAT") - empty
        lines += ["| %d runs each, median, less an empty bridge run (%.2f s) | MOVRA.EXE | DOSBox's own | ratio |" % (RUNS, empty),
                  "|---|---|---|---|",
                  "| `/DISPLAY *`, 500 packages; `DIR /B` of the store | %.3f s | %.3f s | %.2f |"
                  % (display, dir_b, display / dir_b),
                  "| `/F /REMOVE`, 100 files; `DEL` of each | %.3f s | %.3f s | %.2f |"
                  % (removal, dels, removal / dels), ""]
        ok = ok and display <= BOUND * dir_b and removal <= BOUND * dels

        # 3. Ten packages with an install.bat: one emulator start for all.
        def ten():
            b.fresh()
            for i in range(10):
                name = "TEN%d" % i
                stored_zip(b.c / "PKGS" / (name + ".ZIP"), {
                    "bin/%s.com" % name.lower(): "x",
                    "packages/%s/install.bat" % name.lower(): "@ECHO OFF\r\nECHO %s configured\r\n" % name},
                    b.c / "PKGS")
        # Names from C:\\PKGS: DOS's command line holds 126 characters.
        archives = ["TEN%d.ZIP" % i for i in range(10)]
        dos_times, host_times = [], []
        for _ in range(max(3, RUNS // 2)):
            ten()
            start = time.perf_counter()
            b.dos("K:\\MOVRA.EXE", "/F", *archives, cwd="PKGS")
            dos_times.append(time.perf_counter() - start)
            ten()
            start = time.perf_counter()
            b.host("/F", *archives, cwd="PKGS")
            host_times.append(time.perf_counter() - start)
        dos_ten, host_ten = statistics.median(dos_times), statistics.median(host_times)
        lines += ["| ten packages, each with an install.bat | seconds |", "|---|---|",
                  "| MOVRA.EXE, one run in one emulator start | %.2f |" % dos_ten,
                  "| build/movra with COMSPEC=movra-dos (an emulator start per script) | %.2f |" % host_ten,
                  "| host / DOS | %.1f times |" % (host_ten / dos_ten), ""]
        lines.append("All targets met." if ok else "A target was missed.")
        OUT.parent.mkdir(parents=True, exist_ok=True)
        OUT.write_text("\n".join(lines) + "\n")
        print("\n".join(lines))
        return 0 if ok else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""MOVRA.EXE's emulated instructions against its floors (called by bench/doscycles).

Each case of bench/dosfloor.py runs once under TIMEIT.COM (bench/tools/
timeit.asm), which reads the emulated time stamp counter before and after
the program. With DOSBox's normal core at a fixed cycle count a cycle is
one emulated instruction and the emulated clock does not move while DOSBox
carries out a DOS call on the host, so the figure is the program's own
code, the same on every run whatever the host is doing. The bridge runs real
mode at a fixed 100,000 cycles a millisecond, more than DOSBox manages here,
so a run through movra-dos costs these instructions at the host's pace
(DOSBox's cycles=max, which the bridge used before, started at 3,000 a
millisecond: the speed of an 8088). The milliseconds beside the counts are
at 10,000 instructions a millisecond, the pace of a 386 of the time, give or
take a factor of two.

With --profile, MOVRA.EXE's instruction pointer is sampled every 1/10,000 of
an emulated second, in ten runs at slightly different rates, and the samples
are summed by function (symbols of movra.elf), the costliest first; a second
table adds to each function the samples taken while it was calling others
(its frame chain's return addresses). With --calls, the DOS calls of MOVRA.EXE
and of its floor are counted by INT 21h function (TIMEIT.COM /C hooks INT
21h): the calls the floor does not make are the ones to account for.

usage: doscycles.py MOVRA_DOS DOS_DIR FLOORS_DIR TOOLS_DIR MOVRA_ELF OUT.md [--profile] [--calls] [CASE...]
"""

import bisect
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import dosfloor

CYCLES_PER_MS = 50000
# Profiling: a sample every 1,000 instructions or so, which leaves the
# sampler's frame walk room to finish; runs at slightly different rates
# sample different instructions, and their sum is a sample every 100.
PROFILE_CYCLES_PER_MS = 10000
PROFILE_RUNS = 10


def symbols(elf):
    """(start, name) of every function of the code segment, sorted."""
    out = subprocess.run(["nm", "-n", "-C", "--defined-only", str(elf)], capture_output=True, text=True,
                         check=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "tTwW":
            found.append((int(parts[0], 16), parts[2]))
    return found


class Profile:
    """The counters of PROF.BIN (bench/tools/timeit.asm), summable over runs:
    samples by 4 bytes of code, samples elsewhere, and the calls under way
    by 8 bytes of code (their return addresses)."""

    def __init__(self, data=b""):
        def words(at, n):
            return list(struct.unpack_from("<%dH" % n, data, at)) if len(data) >= at + 2 * n else [0] * n
        self.counts = words(2, 16384)
        self.elsewhere = struct.unpack_from("<I", data, 32770)[0] if len(data) >= 32774 else 0
        self.sites = words(32774, 8192)

    def __iadd__(self, other):
        self.counts = [a + b for a, b in zip(self.counts, other.counts)]
        self.elsewhere += other.elsewhere
        self.sites = [a + b for a, b in zip(self.sites, other.sites)]
        return self

    def write(self, path):
        """The sum in PROF.BIN's layout (each counter at most 65,535)."""
        clip = [min(n, 0xFFFF) for n in self.counts + self.sites]
        path.write_bytes(struct.pack("<H16384HI8192H", 0, *clip[:16384], self.elsewhere, *clip[16384:]))


def by_function(counters, bucket_bytes, syms, into=None):
    """Counters summed by the function that holds each bucket's start."""
    starts = [s for s, _ in syms]
    totals = dict(into or {})
    for bucket, n in enumerate(counters):
        if n:
            i = bisect.bisect_right(starts, bucket * bucket_bytes) - 1
            name = syms[i][1] if i >= 0 else "?"
            totals[name] = totals.get(name, 0) + n
    return totals


def profile_lines(prof, syms, top=25):
    by_name = by_function(prof.counts, 4, syms)
    total = max(sum(prof.counts) + prof.elsewhere, 1)

    def table(title, totals):
        lines = ["| %s | samples | %% |" % title, "|---|---:|---:|"]
        for name, n in sorted(totals.items(), key=lambda kv: -kv[1])[:top]:
            lines.append("| `%s` | %d | %.1f |" % (name[:90], n, 100.0 * n / total))
        return lines

    lines = table("function", by_name)
    lines.append("| (outside MOVRA.EXE) | %d | %.1f |" % (prof.elsewhere, 100.0 * prof.elsewhere / total))
    # With the calls under way: the samples of each function and of all it called.
    if any(prof.sites):
        lines += [""] + table("function, with its callees", by_function(prof.sites, 8, syms, by_name))
    return lines


def call_counts(path):
    """{function: count} from CALLS.BIN, without the EXEC that started the program."""
    data = path.read_bytes()
    counts = {f: int.from_bytes(data[4 * f:4 * f + 4], "little") for f in range(256)}
    counts[0x4B] -= 1
    return {f: n for f, n in counts.items() if n > 0}


def calls_text(counts):
    return "%d: %s" % (sum(counts.values()), ", ".join("%02Xh %d" % (f, n) for f, n in sorted(counts.items())))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    profile = "--profile" in sys.argv
    calls = "--calls" in sys.argv
    bridge, dos_dir, floors, tools, elf, out = (Path(a) for a in args[:6])
    wanted = args[6:]
    dosfloor.BRIDGE, dosfloor.DOS_DIR, dosfloor.FLOORS = bridge, dos_dir, floors
    scratch = Path(tempfile.mkdtemp(prefix="movra-doscycles-"))
    syms = symbols(elf) if profile else None
    lines = ["# MOVRA.EXE's emulated instructions against its floors", "",
             "DOSBox normal core, `cycles=fixed %d`; one run each under TIMEIT.COM. *ms at 10,000* is what"
             " the instructions cost at 10,000 a millisecond, the pace of a 386 of the time, give or take"
             " a factor of two."
             % CYCLES_PER_MS, "",
             "| work | MOVRA.EXE cycles | floor cycles | ratio | MOVRA.EXE ms at 10,000 | floor ms at 10,000 |",
             "|---|---:|---:|---:|---:|---:|"]
    profiles = []
    call_lines = ["", "## DOS calls by INT 21h function (MOVRA.EXE; floor)", "",
                  "| work | MOVRA.EXE | floor |", "|---|---|---|"]
    try:
        b = dosfloor.Bench(scratch)
        shutil.copy(tools / "TIMEIT.COM", b.kit)
        conf = scratch / "fixed.conf"

        def rate(cycles):
            conf.write_text("[cpu]\r\ncore=normal\r\ncycles=fixed %d\r\n" % cycles)

        rate(CYCLES_PER_MS)
        b.dynamic = conf  # every run with the fixed-cycle configuration
        for number, case in enumerate(dosfloor.cases()):
            if wanted and not any(w.lower() in case.label.lower() for w in wanted):
                continue
            template = scratch / ("t%d" % number)
            case.make(template)
            got = {}
            for side, words in (("movra", case.movra), ("floor", case.floor)):
                if not words:
                    continue
                # A batch file runs under the command interpreter.
                if words[0].upper().endswith(".BAT"):
                    words = ["Z:\\COMMAND.COM", "/C"] + words
                # The cycles of a run of its own; the counting hook would add to them.
                options = [None] + (["/P"] * PROFILE_RUNS if profile and side == "movra" else [])
                sampled = Profile()
                for run, option in enumerate(options + (["/C"] if calls else [])):
                    c = scratch / "c"
                    shutil.rmtree(c, ignore_errors=True)
                    shutil.copytree(template, c)
                    if option == "/P":
                        rate(PROFILE_CYCLES_PER_MS + 37 * run)
                    _, _, text = b.run(c, ["K:\\TIMEIT.COM"] + ([option] if option else []) + words, "dynamic",
                                       case.cwd)
                    rate(CYCLES_PER_MS)
                    if option == "/C":
                        found = next(c.glob("**/CALLS.BIN"), None)
                        got[side + " calls"] = calls_text(call_counts(found)) if found else "?"
                        continue
                    if option == "/P":
                        prof = next(c.glob("**/PROF.BIN"), None)
                        if prof:
                            sampled += Profile(prof.read_bytes())
                        continue
                    m = re.search(r"cycles (\d+) exit (\d+)", text)
                    got[side] = int(m.group(1)) if m else None
                if any(sampled.counts):
                    profiles += ["", "### %s" % case.label, ""] + profile_lines(sampled, syms)
                    sampled.write(out.with_name("%s-%d.prof" % (out.stem, number)))
            mv, fl = got.get("movra"), got.get("floor")
            lines.append("| `%s` | %s | %s | %s | %s | %s |" % (
                case.label, mv if mv is not None else "?", fl if fl is not None else "-",
                "%.1f" % (mv / fl) if mv and fl else "-",
                "%.1f" % (mv / 10000) if mv else "-", "%.1f" % (fl / 10000) if fl else "-"))
            print(lines[-1], flush=True)
            if calls:
                call_lines.append("| `%s` | %s | %s |" % (case.label, got.get("movra calls", "?"),
                                                            got.get("floor calls", "-")))
                print(call_lines[-1], flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    text = "\n".join(lines + (call_lines if calls else []) + profiles) + "\n"
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(text)
    print("\n".join(profiles))
    return 0


if __name__ == "__main__":
    sys.exit(main())

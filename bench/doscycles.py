#!/usr/bin/env python3
"""MOVRA.EXE's emulated instructions against its floors (called by bench/doscycles).

Each case of bench/dosfloor.py runs once under TIMEIT.COM (bench/tools/
timeit.asm), which reads the emulated time stamp counter before and after
the program. With DOSBox's normal core at a fixed cycle count a cycle is
one emulated instruction and the emulated clock does not move while DOSBox
carries out a DOS call on the host, so the figure is the program's own
code, the same on every run whatever the host is doing. DOSBox's
cycles=max starts at 3,000 cycles a millisecond, cuts that to a third when
its own start stalls the emulation (it does here), and raises it only after
250 ms; it then runs up to 20 milliseconds' worth at once to catch up. So a
run through movra-dos gets its first 20,000 to 30,000 instructions almost
free and every further 1,000 cost about a millisecond, the speed of an
8088: this figure, not the host, decides the single-run rows of
bench/dosfloor.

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


def profile_sum(a, b):
    """Two PROF.BIN images summed, counter by counter (the code segment of a)."""
    if not a:
        return b
    out = bytearray(a)
    for i in range(2, min(len(a), len(b)) - 1, 2):
        if i == 32770:  # the 4-byte count of samples elsewhere
            out[i:i + 4] = (int.from_bytes(a[i:i + 4], "little") + int.from_bytes(b[i:i + 4], "little")).to_bytes(4, "little")
        elif i != 32772:
            out[i:i + 2] = ((int.from_bytes(a[i:i + 2], "little") + int.from_bytes(b[i:i + 2], "little")) & 0xFFFF).to_bytes(2, "little")
    return bytes(out)


def profile_lines(data, syms, top=25):
    counts = [int.from_bytes(data[2 + 2 * i:4 + 2 * i], "little") for i in range(16384)]
    elsewhere = int.from_bytes(data[2 + 32768:6 + 32768], "little")
    starts = [s for s, _ in syms]
    by_name = {}
    for bucket, n in enumerate(counts):
        if n:
            i = bisect.bisect_right(starts, bucket * 4) - 1
            name = syms[i][1] if i >= 0 else "?"
            by_name[name] = by_name.get(name, 0) + n
    total = sum(counts) + elsewhere
    lines = ["| function | samples | % |", "|---|---:|---:|"]
    for name, n in sorted(by_name.items(), key=lambda kv: -kv[1])[:top]:
        lines.append("| `%s` | %d | %.1f |" % (name[:90], n, 100.0 * n / max(total, 1)))
    lines.append("| (outside MOVRA.EXE) | %d | %.1f |" % (elsewhere, 100.0 * elsewhere / max(total, 1)))
    # With the calls under way: the samples of each function and of all it called.
    sites = [int.from_bytes(data[32774 + 2 * i:32776 + 2 * i], "little") for i in range(8192)]
    if len(data) >= 32774 + 16384:
        within = dict(by_name)
        for bucket, n in enumerate(sites):
            if n:
                i = bisect.bisect_right(starts, bucket * 8) - 1
                name = syms[i][1] if i >= 0 else "?"
                within[name] = within.get(name, 0) + n
        lines += ["", "| function, with its callees | samples | % |", "|---|---:|---:|"]
        for name, n in sorted(within.items(), key=lambda kv: -kv[1])[:top]:
            lines.append("| `%s` | %d | %.1f |" % (name[:90], n, 100.0 * n / max(total, 1)))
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
             "DOSBox normal core, `cycles=fixed %d`; one run each under TIMEIT.COM. *ms at 1,000* is what"
             " the instructions cost at 1,000 a millisecond, the rate of an emulator run's first 250 ms here"
             " (`cycles=max` starts at 3,000 and drops to a third at DOSBox's own start)."
             % CYCLES_PER_MS, "",
             "| work | MOVRA.EXE cycles | floor cycles | ratio | MOVRA.EXE ms at 1,000 | floor ms at 1,000 |",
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
                sampled = b""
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
                            sampled = profile_sum(sampled, prof.read_bytes())
                        continue
                    m = re.search(r"cycles (\d+) exit (\d+)", text)
                    got[side] = int(m.group(1)) if m else None
                if sampled:
                    profiles += ["", "### %s" % case.label, ""] + profile_lines(sampled, syms)
                    out.with_name("%s-%d.prof" % (out.stem, number)).write_bytes(sampled)
            mv, fl = got.get("movra"), got.get("floor")
            lines.append("| `%s` | %s | %s | %s | %s | %s |" % (
                case.label, mv if mv is not None else "?", fl if fl is not None else "-",
                "%.1f" % (mv / fl) if mv and fl else "-",
                "%.1f" % (mv / 1000) if mv else "-", "%.1f" % (fl / 1000) if fl else "-"))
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

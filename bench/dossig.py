#!/usr/bin/env python3
"""MOVRASIG.EXE's emulated instructions (called by bench/dossig): one
signature check and SHA-512 per byte, against the bounds of 10 million and
120, and the code of what it is built of.

Every run goes under TIMEIT.COM with DOSBox's normal core at a fixed cycle
count, where a cycle is one emulated instruction (bench/doscycles.py says
more), so the figures are the same on every run.

- One signature check: MOVRASIG /V over a one-byte message with a signature
  that verifies, less the same run with S raised by the group order, which
  is refused before any arithmetic on the curve: the difference is the check
  itself (the hash of R, A and the byte included), without the start, the
  reading and the parsing of the files, which both runs pay.
- SHA-512 per byte: MOVRASIG /C over a 1 MiB file, less the same over an
  empty one, divided by the size: the hashing and the DOS reads.
- Code: the .text of MOVRASIG.EXE and of MOVRA.EXE (unchanged by the
  checks), and of each source of the checks compiled alone as for DOS,
  without link-time optimisation.

- The checks of a repository, in MOVRA.EXE (which runs MOVRASIG.EXE):
  the index check over 500 and over 5,000 packages, MOVRA.EXE /LOOK of a
  name that no package has from a local repository (the index copied into
  TEMP, its signature checked, every stanza read), less the same command
  with PKGDIRS naming the folder as a plain one (no index read), against
  10 million and 120 per byte of the index; and the archive check per
  byte, an install by name of a 1 MiB archive whose SHA-512 is not the
  index's (copied into TEMP and hashed, nothing unpacked) less the same of
  a 1 KiB one, against 120.

With --profile, MOVRASIG's instruction pointer is sampled during the
signature check as bench/doscycles samples MOVRA.EXE's, and the samples are
summed by function.

usage: dossig.py MOVRA_DOS DOS_DIR DOS_BUILD TOOLS_DIR SOURCE OUT.md [--profile]
"""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import doscycles

CYCLES_PER_MS = 50000
SIGNATURE_BOUND = 10_000_000
BYTE_BOUND = 120
HASHED = 1 << 20
INDEX_SIZES = [500, 5000]
SMALL_ARCHIVE = 1 << 10
L = 2 ** 252 + 27742317777372353535851937790883648493
SOURCES = ["src/crypto/ed25519.cc", "src/crypto/sha512.cc", "src/crypto/signify.cc",
           "src/movrasig/checks.cc", "src/movrasig/main.cc", "src/platform/dos/verify.cc"]


def text_size(elf):
    out = subprocess.run(["size", "-A", str(elf)], capture_output=True, text=True, check=True).stdout
    return sum(int(line.split()[1]) for line in out.splitlines() if line.startswith(".text"))


def source_sizes(dos_build, source):
    """.text of each source compiled alone with MOVRASIG's flags, less -flto."""
    flags = (dos_build / "CMakeFiles" / "movrasig.elf.dir" / "flags.make").read_text()
    cxx = re.search(r"^CXX_FLAGS = (.*)$", flags, re.M).group(1).replace("-flto", "").split()
    sizes = {}
    with tempfile.TemporaryDirectory() as tmp:
        for rel in SOURCES:
            extra = ["-fomit-frame-pointer"] if "/crypto/" in rel and "signify" not in rel else []
            obj = Path(tmp) / "x.o"
            subprocess.run(["g++", *cxx, *extra, "-I", str(source / "src"), "-c", str(source / rel), "-o", str(obj)],
                           check=True)
            sizes[rel] = text_size(obj)
    return sizes


def index_text(origin, stanzas):
    return ("Format: 1\nOrigin: %s\nDate: 2026-06-01\n" % origin + "".join(
        "\nPackage: %s\nVersion: %s\nFile: %s\nSize: %d\nSHA512: %s\nDescription: %s\n" % s for s in stanzas))


def repository_rows(run, c, scratch):
    """The repository checks of MOVRA.EXE: lines of the report, and whether
    every bound was met. A run that does not end as the feature has it end
    is reported, not measured."""
    subprocess.run(["signify-openbsd", "-G", "-n", "-p", str(scratch / "r.pub"), "-s", str(scratch / "r.sec")],
                   check=True, capture_output=True)
    for folder in ("DOS/KEYS", "TMP", "WORK"):
        (c / folder).mkdir(parents=True, exist_ok=True)
    shutil.copy(scratch / "r.pub", c / "DOS" / "KEYS" / "BENCH.PUB")
    extra = {"DOSDIR": "C:\\DOS", "TEMP": "C:\\TMP", "MOVRA_DOS_ENV": "PKGDIRS"}

    def publish(folder, stanzas):
        folder.mkdir(exist_ok=True)
        (folder / "INDEX.TXT").write_text(index_text("BENCH", stanzas))
        subprocess.run(["signify-openbsd", "-S", "-s", str(scratch / "r.sec"), "-m", str(folder / "INDEX.TXT"),
                        "-x", str(folder / "INDEX.SIG")], check=True, capture_output=True)
        return (folder / "INDEX.TXT").stat().st_size

    def measure(words, pkgdirs, want_code, want_out):
        printed = []
        cycles, code = run(words, extra={**extra, "PKGDIRS": pkgdirs}, printed=printed)
        if (code, printed[0]) != (want_code, want_out):
            return None, "exit %d, printed %r" % (code, printed[0][:100])
        return cycles, ""

    rows, ok = [], True
    for count in INDEX_SIZES:
        stanzas = [("P%05d" % i, "1.%d" % i, "P%05d.ZIP" % i, 1000 + i,
                    hashlib.sha512(b"%d" % i).hexdigest(), "package number %d" % i) for i in range(count)]
        size = publish(c / ("IDX%d" % count), stanzas)
        word = ["K:\\MOVRA.EXE", "/LOOK", "ZZZZZZZZ"]
        checked, why = measure(word, "BENCH=C:\\IDX%d" % count, 2, "")
        floor, _ = measure(word, "C:\\IDX%d" % count, 3, "PKGDIRS names no package repository.")
        bound = SIGNATURE_BOUND + BYTE_BOUND * size
        if checked is None or floor is None:
            ok = False
            rows.append("| index check, %d packages (%d bytes) | not measured: %s | %d | | MISSED |"
                        % (count, size, why, bound))
            continue
        work = checked - floor
        ok = ok and work <= bound
        rows.append("| index check, %d packages (%d bytes) | %d | %d | %.0f | %s |" % (
            count, size, work, bound, work / 10000, "met" if work <= bound else "MISSED"))
    archives = []
    for name, length in (("BIGA", HASHED), ("SMALLA", SMALL_ARCHIVE)):
        data = bytes((i * 13 + 5) & 255 for i in range(length))
        (c / "ARCH").mkdir(exist_ok=True)
        (c / "ARCH" / (name + ".ZIP")).write_bytes(data)
        # The index's SHA-512 is another's: the check is all that happens.
        archives.append((name, "1.0", name + ".ZIP", length, hashlib.sha512(b"x" + data).hexdigest(), "x"))
    publish(c / "ARCH", archives)
    got = {}
    for name, _, file, _, _, _ in archives:
        got[name] = measure(["K:\\MOVRA.EXE", name], "BENCH=C:\\ARCH", 9,
                            "Package %s does not match the repository's index." % file)
    if got["BIGA"][0] is None or got["SMALLA"][0] is None:
        ok = False
        rows.append("| archive check, per byte | not measured: %s | %d | | MISSED |"
                    % (got["BIGA"][1] or got["SMALLA"][1], BYTE_BOUND))
    else:
        per = (got["BIGA"][0] - got["SMALLA"][0]) / (HASHED - SMALL_ARCHIVE)
        ok = ok and per <= BYTE_BOUND
        rows.append("| archive check, per byte (copy into TEMP and SHA-512; 1 MiB less 1 KiB) | %.1f | %d | "
                    "%.1f per MB | %s |" % (per, BYTE_BOUND, per * 1e6 / 10000,
                                            "met" if per <= BYTE_BOUND else "MISSED"))
    lines = ["", "## MOVRA.EXE's repository checks", "",
             "Whole MOVRA.EXE runs (MOVRASIG.EXE included) less runs that do not reach the check.", "",
             "| work | instructions | bound | ms at 10,000 | |", "|---|---:|---:|---:|---|"] + rows
    return lines, ok


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    profile = "--profile" in sys.argv
    bridge, dos_dir, dos_build, tools, source, out = (Path(a) for a in args[:6])
    scratch = Path(tempfile.mkdtemp(prefix="movra-dossig-"))
    try:
        c, kit = scratch / "c", scratch / "kit"
        c.mkdir()
        kit.mkdir()
        shutil.copy(dos_dir / "MOVRASIG.EXE", kit)
        shutil.copy(dos_dir / "MOVRA.EXE", kit)
        shutil.copy(tools / "TIMEIT.COM", kit)
        # A key and a signature that signify-openbsd makes.
        subprocess.run(["signify-openbsd", "-G", "-n", "-p", str(scratch / "k.pub"), "-s", str(scratch / "k.sec")],
                       check=True, capture_output=True)
        shutil.copy(scratch / "k.pub", c / "K.PUB")
        (c / "M.TXT").write_bytes(b"x")
        subprocess.run(["signify-openbsd", "-S", "-s", str(scratch / "k.sec"), "-m", str(c / "M.TXT"),
                        "-x", str(c / "M.SIG")], check=True, capture_output=True)
        comment, line = (c / "M.SIG").read_bytes().split(b"\n")[:2]
        raw = bytearray(base64.b64decode(line))
        raw[42:74] = (int.from_bytes(raw[42:74], "little") + L).to_bytes(32, "little")
        (c / "BIG_S.SIG").write_bytes(comment + b"\n" + base64.b64encode(bytes(raw)) + b"\n")
        data = bytes((i * 7 + 3) & 255 for i in range(HASHED))
        (c / "BIG.DAT").write_bytes(data)
        (c / "EMPTY.DAT").write_bytes(b"")
        (c / "BIG.LST").write_text("%d %s C:\\BIG.DAT\r\n" % (HASHED, hashlib.sha512(data).hexdigest()))
        (c / "EMPTY.LST").write_text("0 %s C:\\EMPTY.DAT\r\n" % hashlib.sha512(b"").hexdigest())

        conf = scratch / "fixed.conf"
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("MOVRA") and k not in ("LANG", "NLSPATH", "PKGDIRS", "LC_ALL")}
        env.update(MOVRA_DRIVE_C=str(c), MOVRA_DRIVE_K=str(kit), TMPDIR=str(scratch), MOVRA_DOS_PATH="K:\\;Z:\\",
                   MOVRA_DOSBOX_CONF=str(conf), PATH="/usr/bin:/bin")

        def run(words, cycles=CYCLES_PER_MS, extra=None, printed=None):
            conf.write_text("[cpu]\r\ncore=normal\r\ncycles=fixed %d\r\n" % cycles)
            proc = subprocess.run([str(bridge), "/c", "K:\\TIMEIT.COM", *words], env={**env, **(extra or {})},
                                  capture_output=True, text=True, timeout=900)
            m = re.search(r"cycles (\d+) exit (\d+)", proc.stdout)
            if not m:
                sys.exit("no count from %s: %s%s" % (words, proc.stdout, proc.stderr))
            if printed is not None:
                printed.append(proc.stdout[:m.start()].rstrip("\n"))
            return int(m.group(1)), int(m.group(2))

        checked, code = run(["K:\\MOVRASIG.EXE", "/V", "C:\\K.PUB", "C:\\M.TXT"])
        refused, code_refused = run(["K:\\MOVRASIG.EXE", "/V", "C:\\K.PUB", "C:\\M.TXT", "C:\\BIG_S.SIG"])
        big, code_big = run(["K:\\MOVRASIG.EXE", "/C", "C:\\BIG.LST"])
        empty, code_empty = run(["K:\\MOVRASIG.EXE", "/C", "C:\\EMPTY.LST"])
        if (code, code_refused, code_big, code_empty) != (0, 6, 0, 0):
            sys.exit("unexpected results: %s" % ((code, code_refused, code_big, code_empty),))
        signature = checked - refused
        per_byte = (big - empty) / HASHED
        sizes = source_sizes(dos_build, source)
        lines = [
            "# MOVRASIG.EXE's emulated instructions", "",
            "DOSBox normal core, `cycles=fixed %d`; one run each under TIMEIT.COM. *ms* at 10,000"
            " instructions a millisecond, a 386 of the time." % CYCLES_PER_MS, "",
            "| work | instructions | bound | ms at 10,000 | |", "|---|---:|---:|---:|---|",
            "| one signature check (a valid one, less one refused for its S) | %d | %d | %.0f | %s |" % (
                signature, SIGNATURE_BOUND, signature / 10000, "met" if signature <= SIGNATURE_BOUND else "MISSED"),
            "| SHA-512 with the DOS reads, per byte (1 MiB less an empty file) | %.1f | %d | %.1f per MB | %s |" % (
                per_byte, BYTE_BOUND, per_byte * 1e6 / 10000, "met" if per_byte <= BYTE_BOUND else "MISSED"),
            "", "Whole runs: `/V` valid %d, refused %d; `/C` 1 MiB %d, empty %d." % (checked, refused, big, empty),
            "", "| code | bytes |", "|---|---:|",
            "| MOVRASIG.EXE | %d |" % text_size(dos_build / "movrasig.elf"),
            "| MOVRA.EXE | %d |" % text_size(dos_build / "movra.elf"),
        ] + ["| `%s` alone | %d |" % (rel, n) for rel, n in sizes.items()]
        if profile:
            syms = doscycles.symbols(dos_build / "movrasig.elf")
            sampled = doscycles.Profile()
            for i in range(doscycles.PROFILE_RUNS):
                run(["/P", "K:\\MOVRASIG.EXE", "/V", "C:\\K.PUB", "C:\\M.TXT"], doscycles.PROFILE_CYCLES_PER_MS + 37 * i)
                prof = next(c.glob("**/PROF.BIN"), None) or next(kit.glob("**/PROF.BIN"), None)
                if prof:
                    sampled += doscycles.Profile(prof.read_bytes())
                    prof.unlink()
            # The arithmetic keeps no frame pointer (it needs the register):
            # the samples by where they fell, without the frame chains.
            sampled.sites = [0] * len(sampled.sites)
            lines += ["", "## Where a signature check goes (samples by function)", ""]
            lines += doscycles.profile_lines(sampled, syms, top=12)
        repo_lines, repo_ok = repository_rows(run, c, scratch)
        lines += repo_lines
        text = "\n".join(lines) + "\n"
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_text(text)
        print(text)
        return 0 if signature <= SIGNATURE_BOUND and per_byte <= BYTE_BOUND and repo_ok else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

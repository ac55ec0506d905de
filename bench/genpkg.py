#!/usr/bin/env python3
"""Generates a benchmark package: a DOS-like tree of small files with mixed-case
8.3 names a few levels deep, packed as NAME.ZIP and NAME.7Z.

    genpkg.py OUTDIR NAME FILES

The tree is the same for the same NAME and FILES (seeded), so runs compare.
Besides the content it holds appinfo/NAME.LSM and packages/NAME/DEPENDS.TXT
(a conflict with a package that is not installed: read, satisfied, no
question), as a real package would.

A big package gets big folders (about 130 files each at 20,000 files), not
more of them, as real packages have.
"""
import os
import random
import shutil
import subprocess
import sys

EXTS = ["EXE", "COM", "TXT", "DOC", "C", "H", "ASM", "OBJ", "LIB", "HLP", "BAT", "CFG",
        "DAT", "INC", "MAK", "CPP", "PAS", "BAS", "NLS", "1"]
TOPS = ["BIN", "DOC", "HELP", "NLS", "LIB", "INCLUDE", "SOURCE", "EXAMPLES"]
SUBS = ["KERNEL", "DRIVERS", "UTIL", "CONSOLE", "MEMORY", "VIDEO", "SOUND", "NET", "DISK",
        "TEST", "FONTS", "CODEPAGE", "LANG", "TOOLS", "SHELL", "BOOT", "CONFIG", "MISC",
        "INSTALL", "SETUP", "EDIT", "VIEW", "PRINT", "MOUSE", "KEYB", "ASM", "CRT", "MATH"]
WORDS = ("the of and to in is for with from this file driver memory disk program data "
         "value call return if else while mov int push pop jmp dos bios sector buffer "
         "handle path name byte word entry table copy free error device").split()
DIR_LIST_BYTES = 4096


def dos_case(rng, text):
    style = rng.random()
    if style < 0.5:
        return text.upper()
    if style < 0.75:
        return text.lower()
    return text[:1].upper() + text[1:].lower()


def stem(rng):
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
    n = rng.randint(3, 8)
    first = rng.choice(letters[:26])
    return first + "".join(rng.choice(letters) for _ in range(n - 1))


def folders(rng, files):
    """Folder paths (relative, '/'-separated), 1 to 4 levels deep."""
    count = max(4, min(150, files // 130 + 4))
    out = []
    seen = set()
    # Every top-level folder appears; deeper ones hang below SOURCE, LIB,
    # DOC and EXAMPLES as in a compiler or a source package.
    for top in TOPS[: min(len(TOPS), count)]:
        out.append(top)
        seen.add(top.upper())
    parents = [p for p in out if p in ("SOURCE", "LIB", "DOC", "EXAMPLES")] or list(out)
    while len(out) < count:
        parent = rng.choice(parents)
        name = dos_case(rng, rng.choice(SUBS) if rng.random() < 0.7 else stem(rng))
        path = parent + "/" + name
        if path.upper() in seen or path.count("/") > 3:
            continue
        seen.add(path.upper())
        out.append(path)
        if path.count("/") < 3:
            parents.append(path)
    return out


def corpus(rng, size=1 << 18):
    words = []
    length = 0
    while length < size:
        w = rng.choice(WORDS) if rng.random() > 0.1 else "\r\n"
        words.append(w)
        length += len(w) + 1
    return " ".join(words).encode()


def content(rng, text, number, size):
    # A unique first line, then a slice of the shared text.
    head = b"; file %d\r\n" % number
    at = rng.randrange(0, len(text) - size)
    return head + text[at:at + size - len(head)]


def file_size(rng):
    # Mostly under a kilobyte, a few up to 32 KiB.
    r = rng.random()
    if r < 0.7:
        return rng.randint(64, 1024)
    if r < 0.97:
        return rng.randint(1024, 4096)
    return rng.randint(4096, 32768)


def build_tree(root, name, files):
    rng = random.Random(f"{name}:{files}")
    dirs = folders(rng, files)
    list_bytes = sum(len(d) + 2 for d in dirs) + 64
    assert list_bytes < DIR_LIST_BYTES, (list_bytes, len(dirs))
    names = {d: set() for d in dirs}
    text = corpus(rng)
    content_files = files - 2  # the LSM and DEPENDS.TXT
    os.makedirs(os.path.join(root, "appinfo"))
    os.makedirs(os.path.join(root, "packages", name))
    for d in dirs:
        os.makedirs(os.path.join(root, d))
    for i in range(content_files):
        # The first folders take a larger share, as BIN and SOURCE do.
        d = dirs[min(len(dirs) - 1, int(len(dirs) * rng.random() ** 1.3))]
        while True:
            fname = dos_case(rng, stem(rng) + "." + rng.choice(EXTS))
            if fname.upper() not in names[d]:
                break
        names[d].add(fname.upper())
        with open(os.path.join(root, d, fname), "wb") as f:
            f.write(content(rng, text, i, file_size(rng)))
    with open(os.path.join(root, "appinfo", name + ".LSM"), "w", newline="\r\n") as f:
        f.write("Begin3\nTitle:          %s\nVersion:        1.0\nEntered-date:   2024-01-01\n"
                "Description:    Benchmark package of %d files\nKeywords:       bench\n"
                "Author:         bench\nCopying-policy: GPL\nEnd\n" % (name, files))
    with open(os.path.join(root, "packages", name, "DEPENDS.TXT"), "w", newline="\r\n") as f:
        f.write("!OLDTREE\n")
    return dirs


def main():
    outdir, name, files = sys.argv[1], sys.argv[2], int(sys.argv[3])
    stage = os.path.join(outdir, name + ".tree")
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    dirs = build_tree(stage, name, files)
    tops = sorted(os.listdir(stage))
    for ext in ("ZIP", "7Z"):
        p = os.path.join(outdir, f"{name}.{ext}")
        if os.path.exists(p):
            os.remove(p)
    # Members in the archive as a DOS zip tool stores them: folders too.
    subprocess.run(["zip", "-q", "-r", "-X", os.path.join(os.path.abspath(outdir), name + ".ZIP")] + tops,
                   cwd=stage, check=True)
    subprocess.run(["7za", "a", "-bd", "-y", "-mmt=2", os.path.join(os.path.abspath(outdir), name + ".7Z")] + tops,
                   cwd=stage, check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(stage)
    print(f"{name}: {files} files in {len(dirs) + 3} folders")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Measures MOVRA against its floor: the unpacker runs and the plain deletion
that its work reduces to. Called by bench/run, which builds what it needs.

    bench.py --movra BUILD/movra --tools BUILD/bench-tools --work DIR --out DIR [--quick]
             [--index BUILD/movra-index]

Every figure is a median over several runs, the runs of MOVRA and of its
floor taken in turn, so that a slow spell of the machine falls on both. Results go to OUT/results.json and OUT/results.md.
"""
import argparse
import datetime
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

SIZES = [100, 2000, 20000]
FORMATS = ["ZIP", "7Z"]
STORE_SIZES = [500, 5000]
# Installs by name from a local repository against the same from a plain
# folder: the copy into the private folder and the checks are the cost.
REPO_SIZES = [2000, 20000]
REPO_NAME = "BENCH"   # BENCHZIP and BENCH7Z
# Runs of each command, warm-up runs.
RUNS = {100: (40, 3), 2000: (16, 2), 20000: (6, 1)}
INSTALL_MAX = 1.05
INSTALL_SLACK_MS = 3.0   # an install may take INSTALL_MAX times the floor plus this
REMOVE_MAX = 1.15
DISPLAY_MAX_MS = 50.0
RSS_MAX_KIB = 4096
CLEARED = ["MOVRA", "LANG", "NLSPATH", "PKGDIRS", "UNZIP", "UNZIPOPT", "TEMP", "LC_ALL"]
# The 100-file installs run a second time with a PATH of 12 folders, as a
# developer's is: the unpacker lies in the seventh, the six before it are
# searched in vain. WORK stands for the bench's work folder.
LONG_PATH = ["WORK/home/.local/bin", "WORK/home/bin", "WORK/home/.cargo/bin", "/usr/local/sbin",
             "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/games", "/usr/local/games",
             "WORK/opt/bin"]


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def sh_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


class Bench:
    def __init__(self, args):
        self.movra = os.path.abspath(args.movra) if args.movra else None
        self.tools = os.path.abspath(args.tools)
        self.disk_work = os.path.abspath(args.work)
        self.out = os.path.abspath(args.out)
        self.data = os.path.abspath(args.data)
        self.quick = args.quick
        self.index = os.path.abspath(args.index) if args.index else None
        self.results = {"install": [], "remove": [], "store": [], "repo": [], "startup": None, "notes": []}
        self.base_env = {k: v for k, v in os.environ.items()
                         if k not in CLEARED and not k.startswith("MOVRA_DRIVE_")}
        self.movra_ok = self.movra is not None and os.access(self.movra, os.X_OK)
        if not self.movra_ok:
            self.results["notes"].append("movra was not built: floors only")
        os.makedirs(self.out, exist_ok=True)
        open(os.path.join(self.out, "hyperfine.log"), "w").close()

    def use_fs(self, fs):
        """Lays out drive C: afresh on the disk or in a tmpfs folder."""
        self.fs = fs
        if hasattr(self, "work"):
            shutil.rmtree(self.work, ignore_errors=True)
        self.work = self.disk_work if fs == "disk" else f"/dev/shm/movra-bench-{os.getpid()}"
        self.c = os.path.join(self.work, "c")            # drive C:
        self.pkgs = os.path.join(self.c, "PKGS")         # where the archives lie
        self.dos = os.path.join(self.c, "DOS")           # DOSDIR = C:\DOS
        self.pristine = os.path.join(self.work, "pristine")
        self.env = dict(self.base_env)
        self.env.update({"MOVRA_DRIVE_C": self.c, "DOSDIR": "C:\\DOS", "COMSPEC": "/bin/true",
                         "PATH": "/usr/bin:/bin"})
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.pkgs)
        os.makedirs(self.pristine)
        self.long_path = ":".join(x.replace("WORK", self.work) for x in LONG_PATH)
        for x in LONG_PATH:
            if x.startswith("WORK"):
                os.makedirs(x.replace("WORK", self.work), exist_ok=True)
        for i in range(40):
            for d in ("home/.local/bin", "home/.cargo/bin"):
                tool = os.path.join(self.work, d, f"tool{i}")
                with open(tool, "w") as f:
                    f.write("#!/bin/sh\n")
                os.chmod(tool, 0o755)
        for n in SIZES:
            for fmt in FORMATS:
                src = os.path.join(self.data, f"T{n}.{fmt}")
                dst = os.path.join(self.pkgs, f"T{n}.{fmt}")
                try:
                    os.link(src, dst)
                except OSError:
                    shutil.copy(src, dst)

    def cleanup(self):
        if hasattr(self, "work") and self.work.startswith("/dev/shm/"):
            shutil.rmtree(self.work, ignore_errors=True)

    # ---- helpers ---------------------------------------------------------
    def run(self, cmd, cwd=None, check=True, **kw):
        return subprocess.run(cmd, cwd=cwd or self.pkgs, env=self.env, check=check, **kw)

    def movra_cmd(self, *words):
        return " ".join([sh_quote(self.movra)] + [sh_quote(w) for w in words])

    def fresh_dos(self):
        shutil.rmtree(self.dos, ignore_errors=True)
        os.makedirs(self.dos)

    def hyperfine(self, cmds, runs, warmup, prepare=None, ignore_failure=False, shell=True):
        """Times each (label, command) `runs` times; returns {label: [seconds...]}.
        After a warm-up, the runs go in rounds of one run of each command,
        the order turned round every round (A B B A ...), so that a slow
        spell of the machine or of its disk falls on both alike."""
        times = {label: [] for label, _ in cmds}
        if self.quick:
            runs, warmup = max(1, runs // 3), min(warmup, 1)
        jf = os.path.join(self.work, "hyperfine.json")

        def call(order, n, record):
            argv = ["hyperfine", "--style", "none", "--export-json", jf, "--runs", str(n)]
            if prepare:
                # Without a shell hyperfine runs the preparation as words too.
                argv += ["--prepare", prepare if shell else "sh -c " + sh_quote(prepare)]
            if ignore_failure:
                argv.append("-i")
            if not shell:
                argv.append("-N")
            for label, cmd in order:
                argv += ["-n", label, cmd]
            with open(os.path.join(self.out, "hyperfine.log"), "a") as hlog:
                hlog.write(" ".join(sh_quote(a) for a in argv) + "\n")
                hlog.flush()
                self.run(argv, stdout=hlog, stderr=hlog)
            if record:
                with open(jf) as f:
                    for res in json.load(f)["results"]:
                        times[res["command"]] += res["times"]

        if warmup:
            call(cmds, warmup, False)
        if len(cmds) == 1:
            call(cmds, runs, True)
            return times
        for r in range(runs):
            call(cmds if r % 2 == 0 else list(reversed(cmds)), 1, True)
        return times

    def peak_rss(self, cmd_words, cwd=None, prepare=None, stdin=subprocess.DEVNULL):
        """(own KiB, with children KiB as /usr/bin/time %M reports it)."""
        if prepare:
            subprocess.run(["sh", "-c", prepare], check=True, env=self.env, cwd=cwd or self.pkgs)
        p = self.run([os.path.join(self.tools, "peakrss")] + cmd_words, cwd=cwd, check=False,
                     stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        own, tree = (int(x) for x in p.stderr.strip().split()[-2:])
        return own, tree

    def time_m(self, cmd_words, cwd=None, prepare=None):
        if prepare:
            subprocess.run(["sh", "-c", prepare], check=True, env=self.env, cwd=cwd or self.pkgs)
        fd = os.path.join(self.work, "time.out")
        self.run(["/usr/bin/time", "-o", fd, "-f", "%M"] + cmd_words, cwd=cwd, check=False,
                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(fd) as f:
            return int(f.read().strip().splitlines()[-1])

    # ---- set-up ----------------------------------------------------------
    def tree_of(self, root):
        out = {}
        for d, dirs, files in os.walk(root):
            rel = os.path.relpath(d, root)
            for x in dirs:
                out[os.path.normpath(os.path.join(rel, x))] = None
            for x in files:
                with open(os.path.join(d, x), "rb") as f:
                    out[os.path.normpath(os.path.join(rel, x))] = f.read()
        return out

    # ---- install ---------------------------------------------------------
    def floor_install_cmd(self, name, fmt, dosdir, listfile):
        a = f"{name}.{fmt}"
        if fmt == "ZIP":
            return (f"unzip -Z -1 {a} > {sh_quote(listfile)} && "
                    f"unzip -qq -o -C -d {sh_quote(dosdir)} {a} 'packages/*' && "
                    f"unzip -qq -o -C -d {sh_quote(dosdir)} {a} -x 'packages/*'")
        a = a.lower() if os.path.exists(os.path.join(self.pkgs, a.lower())) else a
        return (f"7za l {a} > {sh_quote(listfile)} && "
                f"7za x -y -aoa -o{sh_quote(dosdir)} {a} '-i!PACKAGES' -ssc- > /dev/null && "
                f"7za x -y -aoa -o{sh_quote(dosdir)} {a} '-x!PACKAGES' -ssc- > /dev/null")

    def check_install(self, name, fmt):
        """One install each way, outside the timing: MOVRA must leave the
        floor's tree plus its records. Keeps MOVRA's tree for the removal."""
        floor_list = os.path.join(self.c, "floor.lst")
        self.fresh_dos()
        self.run(["sh", "-c", self.floor_install_cmd(name, fmt, self.dos, floor_list)])
        floor_tree = self.tree_of(self.dos)
        keep = os.path.join(self.pristine, f"{name}.{fmt}")
        if not self.movra_ok:
            # Without MOVRA the removal floor still needs a store to delete.
            lst = os.path.join(self.dos, "packages", f"{name}.lst")
            if fmt == "ZIP":
                shutil.copy(floor_list, lst)
            else:
                with open(floor_list) as f, open(lst, "w") as g:
                    lines = f.read().splitlines()
                    dash = [i for i, x in enumerate(lines) if x.startswith("-----")]
                    for x in lines[dash[0] + 1:dash[1]]:
                        g.write(x[53:] + "\n")
            shutil.copytree(self.dos, keep, symlinks=True)
            return True, ""
        self.fresh_dos()
        p = self.run([self.movra, "/F", f"{name}.{fmt}"], check=False, stdin=subprocess.DEVNULL,
                     capture_output=True, text=True)
        movra_tree = self.tree_of(self.dos)
        lst = os.path.join("packages", f"{name}.lst")
        problems = []
        if p.returncode != 0:
            problems.append(f"exit code {p.returncode}: {p.stdout.strip()} {p.stderr.strip()}")
        if lst not in movra_tree:
            problems.append("no file list")
        else:
            want = sum(1 for k in floor_tree if not k.startswith("packages"))
            lines = movra_tree[lst].decode(errors="replace").splitlines()
            if len([x for x in lines if not x.upper().startswith("PACKAGES")]) != want:
                problems.append(f"file list has {len(lines)} lines for {want} members")
        extra = sorted(set(movra_tree) - set(floor_tree) - {lst})
        missing = sorted(set(floor_tree) - set(movra_tree))
        differ = sorted(k for k in floor_tree if k in movra_tree and movra_tree[k] != floor_tree[k])
        for what, items in (("extra", extra), ("missing", missing), ("different", differ)):
            if items:
                problems.append(f"{len(items)} {what}: {', '.join(items[:3])}")
        shutil.copytree(self.dos, keep, symlinks=True)
        return not problems, "; ".join(problems)

    def bench_install(self, n, fmt, timed=True):
        name = f"T{n}"
        ok, why = self.check_install(name, fmt)
        if not timed:
            return
        runs, warm = RUNS[n]
        prepare = f"rm -rf {sh_quote(self.dos)} && mkdir {sh_quote(self.dos)} && sync"
        cmds = [("floor", self.floor_install_cmd(name, fmt, self.dos, os.path.join(self.c, "floor.lst")))]
        if self.movra_ok and ok:
            cmds.append(("movra", self.movra_cmd("/F", f"{name}.{fmt}")))
            if n == 100:
                cmds.append(("movra long PATH",
                             f"PATH={sh_quote(self.long_path)} " + self.movra_cmd("/F", f"{name}.{fmt}")))
        log(f"{self.fs}: install {name}.{fmt}: {runs} runs")
        t = self.hyperfine(cmds, runs, warm, prepare)
        row = {"fs": self.fs, "files": n, "format": fmt, "ok": ok, "problem": why,
               "floor_ms": 1000 * statistics.median(t["floor"]), "runs": len(t["floor"]), "times": t}
        if "movra" in t:
            row["movra_ms"] = 1000 * statistics.median(t["movra"])
            row["ratio"] = row["movra_ms"] / max(row["floor_ms"], 1e-3)
            if "movra long PATH" in t:
                row["long_path_ms"] = 1000 * statistics.median(t["movra long PATH"])
            row["rss_own_kib"], row["rss_tree_kib"] = self.peak_rss(
                [self.movra, "/F", f"{name}.{fmt}"], prepare=prepare)
            row["time_m_kib"] = self.time_m([self.movra, "/F", f"{name}.{fmt}"], prepare=prepare)
        self.results["install"].append(row)

    # ---- install from a repository -------------------------------------------
    def make_repositories(self):
        """C:\\PLAIN holds the archives; C:\\REPO_ZIP and C:\\REPO_7Z hold the
        same, one format each (a repository offers a name once), as
        repositories BENCHZIP and BENCH7Z: an index by movra-index, signed by
        signify-openbsd with a key made here. Returns a reason when they
        cannot be made."""
        plain = os.path.join(self.c, "PLAIN")
        for folder in [plain] + [os.path.join(self.c, f"REPO_{fmt}") for fmt in FORMATS] + [
                os.path.join(self.c, "TMP"), os.path.join(self.c, "WORK")]:
            os.makedirs(folder, exist_ok=True)
        for n in REPO_SIZES:
            for fmt in FORMATS:
                for folder in (plain, os.path.join(self.c, f"REPO_{fmt}")):
                    dst = os.path.join(folder, f"T{n}.{fmt}")
                    if not os.path.exists(dst):
                        os.link(os.path.join(self.pkgs, f"T{n}.{fmt}"), dst)
        if not self.index or not os.access(self.index, os.X_OK):
            return "movra-index was not built"
        self.key = os.path.join(self.work, "bench.pub")
        secret = os.path.join(self.work, "bench.sec")
        for path in (self.key, secret):
            if os.path.exists(path):
                os.unlink(path)
        steps = [["signify-openbsd", "-G", "-n", "-p", self.key, "-s", secret]]
        for fmt in FORMATS:
            repo = os.path.join(self.c, f"REPO_{fmt}")
            steps += [[self.index, "--origin", REPO_NAME + fmt, repo],
                      ["signify-openbsd", "-S", "-s", secret, "-m", os.path.join(repo, "INDEX.TXT"),
                       "-x", os.path.join(repo, "INDEX.SIG")]]
        for step in steps:
            p = subprocess.run(step, env=self.env, capture_output=True, text=True)
            if p.returncode != 0:
                return f"{os.path.basename(step[0])} failed: {p.stderr.strip()}"
        return ""

    def bench_repo(self):
        if not self.movra_ok:
            return
        why = self.make_repositories()
        work = os.path.join(self.c, "WORK")
        keys = os.path.join(self.dos, "KEYS")
        key = sh_quote(getattr(self, "key", "/dev/null"))
        prepare = f"rm -rf {sh_quote(self.dos)} && mkdir -p {sh_quote(keys)} && " + " && ".join(
            f"cp {key} {sh_quote(os.path.join(keys, REPO_NAME + fmt + '.PUB'))}" for fmt in FORMATS) + " && sync"
        for n in REPO_SIZES:
            for fmt in FORMATS:
                name = f"T{n}"
                plain = ["env", "TEMP=C:\\TMP", "PKGDIRS=C:\\PLAIN", self.movra, "/F", f"{name}.{fmt}"]
                by_name = ["env", "TEMP=C:\\TMP", f"PKGDIRS={REPO_NAME}{fmt}=C:\\REPO_{fmt}", self.movra, "/F", name]
                row = {"files": n, "format": fmt, "ok": False, "problem": why}
                if not why:
                    # Outside the timing: both leave the same tree (the
                    # repository's record aside).
                    trees = []
                    for words in (plain, by_name):
                        subprocess.run(["sh", "-c", prepare], check=True, env=self.env)
                        p = subprocess.run(words, cwd=work, env=self.env, stdin=subprocess.DEVNULL,
                                           capture_output=True, text=True)
                        trees.append((p.returncode, p.stdout.strip(), {
                            k: v for k, v in self.tree_of(self.dos).items()
                            if not (k.upper().startswith("PACKAGES/") and k.upper().endswith(".SEE"))
                            and not k.upper().startswith("KEYS")}))
                    (plain_code, plain_out, plain_tree), (repo_code, repo_out, repo_tree) = trees
                    if plain_code != 0:
                        row["problem"] = f"the plain install failed: exit {plain_code}, {plain_out}"
                    elif repo_code != 0:
                        row["problem"] = f"the install by name failed: exit {repo_code}, {repo_out}"
                    elif repo_tree != plain_tree:
                        row["problem"] = "the install by name left another tree than the plain install"
                    else:
                        row["ok"] = True
                if row["ok"]:
                    runs, warm = RUNS[n]
                    log(f"repository: install {name}.{fmt} by name: {runs} runs")
                    cmds = [("plain", "cd %s && %s" % (sh_quote(work), " ".join(sh_quote(w) for w in plain))),
                            ("repository", "cd %s && %s" % (sh_quote(work), " ".join(sh_quote(w) for w in by_name)))]
                    t = self.hyperfine(cmds, runs, warm, prepare)
                    row.update(plain_ms=1000 * statistics.median(t["plain"]),
                               repo_ms=1000 * statistics.median(t["repository"]), times=t, runs=len(t["plain"]))
                self.results["repo"].append(row)

    # ---- removal ---------------------------------------------------------
    def bench_remove(self, n, fmt):
        name = f"T{n}"
        keep = os.path.join(self.pristine, f"{name}.{fmt}")
        lst = os.path.join(self.dos, "packages", f"{name}.lst")
        prepare = (f"rm -rf {sh_quote(self.dos)} && cp -a {sh_quote(keep)} {sh_quote(self.dos)} && sync")
        floor = f"{sh_quote(os.path.join(self.tools, 'rmfloor'))} {sh_quote(self.dos)} {sh_quote(lst)}"
        # What each leaves behind, outside the timing.
        subprocess.run(["sh", "-c", prepare], check=True)
        self.run(["sh", "-c", floor])
        floor_left = sorted(self.tree_of(self.dos))
        cmds = [("floor", floor)]
        row = {"fs": self.fs, "files": n, "format": fmt, "floor_left": floor_left[:5]}
        if self.movra_ok:
            subprocess.run(["sh", "-c", prepare], check=True)
            p = self.run([self.movra, "/F", "/REMOVE", name], check=False, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True)
            left = sorted(self.tree_of(self.dos))
            row["movra_left"] = left[:5]
            row["movra_left_count"] = len(left)
            row["ok"] = p.returncode == 0 and left in ([], ["packages"])
            row["problem"] = "" if row["ok"] else f"exit {p.returncode}, left {len(left)}: {left[:3]}"
            cmds.append(("movra", self.movra_cmd("/F", "/REMOVE", name)))
        runs, warm = RUNS[n]
        log(f"{self.fs}: remove {name}.{fmt}: {runs} runs")
        # Both are single programs: no shell, so nothing to subtract.
        t = self.hyperfine(cmds, runs, warm, prepare, shell=False)
        row["floor_ms"] = 1000 * statistics.median(t["floor"])
        row["runs"] = len(t["floor"])
        row["times"] = t
        if "movra" in t:
            row["movra_ms"] = 1000 * statistics.median(t["movra"])
            row["ratio"] = row["movra_ms"] / max(row["floor_ms"], 1e-3)
            row["rss_own_kib"], row["rss_tree_kib"] = self.peak_rss(
                [self.movra, "/F", "/REMOVE", name], prepare=prepare)
            row["time_m_kib"] = self.time_m([self.movra, "/F", "/REMOVE", name], prepare=prepare)
        self.results["remove"].append(row)

    # ---- a store of many packages ------------------------------------------
    def make_store(self, count):
        self.fresh_dos()
        make_store(self.dos, count)

    def bench_store(self):
        if not self.movra_ok:
            return
        for count in STORE_SIZES:
            self.make_store(count)
            for label, words in (("/DISPLAY *", ["/DISPLAY", "*"]), ("/CHECK *", ["/CHECK", "*"])):
                p = self.run([self.movra] + words, check=False, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True)
                lines = p.stdout.count("\n")
                log(f"{label} over {count}: exit {p.returncode}, {lines} lines")
                runs = 20 if count <= 500 else 10
                t = self.hyperfine([(label, self.movra_cmd(*words))], runs, 3, ignore_failure=True, shell=False)
                own, tree = self.peak_rss([self.movra] + words)
                self.results["store"].append({
                    "what": label, "packages": count, "exit": p.returncode, "lines": lines,
                    "ms": 1000 * statistics.median(t[label]), "rss_own_kib": own, "rss_tree_kib": tree,
                    "time_m_kib": self.time_m([self.movra] + words)})

    def bench_startup(self):
        if not self.movra_ok:
            return
        t = self.hyperfine([("movra /?", self.movra_cmd("/?")), ("true", "/bin/true")], 50, 10,
                           ignore_failure=True, shell=False)
        own, tree = self.peak_rss([self.movra, "/?"])
        self.results["startup"] = {"ms": 1000 * statistics.median(t["movra /?"]),
                                   "true_ms": 1000 * statistics.median(t["true"]),
                                   "rss_own_kib": own, "time_m_kib": self.time_m([self.movra, "/?"])}

    # ---- report ----------------------------------------------------------
    def report(self):
        r = self.results
        r["date"] = datetime.datetime.now().astimezone().isoformat(timespec="seconds")
        r["machine"] = machine()
        lines = []
        w = lines.append
        ok_all = True

        def verdict(good):
            nonlocal ok_all
            ok_all = ok_all and good
            return "ok" if good else "MISS"

        w(f"MOVRA bench, {r['date']}, {r['machine']}")
        w("")
        titles = {
            "install": ("Install (/F into a fresh DOSDIR) against the three unpacker runs", INSTALL_MAX),
            "remove": ("Removal (/F /REMOVE, files synced) against one process deleting the list", REMOVE_MAX)}
        for fs in dict.fromkeys(x["fs"] for x in r["install"] + r["remove"]):
            judged = fs == "disk"
            where = "on the disk" if judged else "in a tmpfs (no disk: MOVRA's own cost laid bare; not judged)"
            for part, (title, limit) in titles.items():
                rows = [x for x in r[part] if x["fs"] == fs]
                if not rows:
                    continue
                w(f"{title}, {where}; medians in ms")
                w("| files | format | floor | movra | ratio | paired | target | movra RSS own / %M KiB |")
                w("|---:|---|---:|---:|---:|---:|---|---|")
                for x in rows:
                    if "movra_ms" in x:
                        rss = f"{x['rss_own_kib']} / {x['time_m_kib']}"
                        slack = INSTALL_SLACK_MS if part == "install" else 0.0
                        bound = limit * x["floor_ms"] + slack
                        good = x["movra_ms"] <= bound and x["rss_own_kib"] < RSS_MAX_KIB and x["ok"]
                        v = verdict(good) if judged else ("(ok)" if good else "(over)")
                        pairs = [m / f for f, m in zip(x["times"]["floor"], x["times"]["movra"]) if f > 0]
                        paired = f"{statistics.median(pairs):.3f}" if pairs else "-"
                        target = f"<= {bound:.1f} ms" if slack else f"<= {limit}"
                        w(f"| {x['files']} | {x['format']} | {x['floor_ms']:.1f} | {x['movra_ms']:.1f} | "
                          f"{x['ratio']:.3f} | {paired} | {target} {v} | {rss} |")
                    else:
                        if judged:
                            ok_all = False
                        w(f"| {x['files']} | {x['format']} | {x['floor_ms']:.1f} | - | - | - | | |")
                for x in rows:
                    if x.get("problem"):
                        w(f"  T{x['files']}.{x['format']}: {x['problem']}")
                w("")
                longs = [x for x in rows if "long_path_ms" in x]
                if longs:
                    w(f"The same installs with a PATH of {len(LONG_PATH)} folders (the unpacker in the seventh), "
                      f"{where}; medians in ms")
                    w("| files | format | floor | movra | ratio | target |")
                    w("|---:|---|---:|---:|---:|---|")
                    for x in longs:
                        bound = limit * x["floor_ms"] + INSTALL_SLACK_MS
                        good = x["long_path_ms"] <= bound
                        v = verdict(good) if judged else ("(ok)" if good else "(over)")
                        w(f"| {x['files']} | {x['format']} | {x['floor_ms']:.1f} | {x['long_path_ms']:.1f} | "
                          f"{x['long_path_ms'] / max(x['floor_ms'], 1e-3):.3f} | <= {bound:.1f} ms {v} |")
                    w("")
            w(f"MOVRA's own time above the floor {'on the disk' if judged else 'in a tmpfs'}, "
              "per 1,000 files (linear when flat)")
            for part in ("install", "remove"):
                for fmt in FORMATS:
                    xs = [x for x in r[part] if x["fs"] == fs and x["format"] == fmt and "movra_ms" in x]
                    if xs:
                        w(f"  {part:7} {fmt:3}: " + ", ".join(
                            f"{x['files']}: {1000 * (x['movra_ms'] - x['floor_ms']) / x['files']:+.2f} ms"
                            for x in xs))
            w("")
        if r["repo"]:
            w("Install by name from a local repository (copied into TEMP, size and SHA-512 checked, the index's")
            w("signature checked) against the same install from a plain PKGDIRS folder, on the disk; medians in ms")
            w("| files | format | plain | repository | ratio | paired | target |")
            w("|---:|---|---:|---:|---:|---:|---|")
            for x in r["repo"]:
                if "repo_ms" in x:
                    bound = INSTALL_MAX * x["plain_ms"] + INSTALL_SLACK_MS
                    pairs = [m / f for f, m in zip(x["times"]["plain"], x["times"]["repository"]) if f > 0]
                    w(f"| {x['files']} | {x['format']} | {x['plain_ms']:.1f} | {x['repo_ms']:.1f} | "
                      f"{x['repo_ms'] / max(x['plain_ms'], 1e-3):.3f} | {statistics.median(pairs):.3f} | "
                      f"<= {bound:.1f} ms {verdict(x['repo_ms'] <= bound)} |")
                else:
                    verdict(False)
                    w(f"| {x['files']} | {x['format']} | - | - | - | - | MISS |")
            for x in r["repo"]:
                if x.get("problem"):
                    w(f"  T{x['files']}.{x['format']}: {x['problem']}")
            w("")
        if r["store"]:
            w("A store of installed packages")
            w("| what | packages | ms | per 1,000 | target | RSS own / %M KiB | exit, lines |")
            w("|---|---:|---:|---:|---|---|---|")
            for x in r["store"]:
                tgt = ""
                if x["what"].startswith("/DISPLAY") and x["packages"] == 5000:
                    tgt = f"< {DISPLAY_MAX_MS:.0f} ms " + verdict(x["ms"] < DISPLAY_MAX_MS)
                rss_ok = verdict(x["rss_own_kib"] < RSS_MAX_KIB)
                w(f"| {x['what']} | {x['packages']} | {x['ms']:.1f} | {1000 * x['ms'] / x['packages']:.2f} | "
                  f"{tgt} | {x['rss_own_kib']} / {x['time_m_kib']} {rss_ok} | {x['exit']}, {x['lines']} |")
        if r["startup"]:
            s = r["startup"]
            w("")
            w(f"Start-up: movra /? {s['ms']:.2f} ms (/bin/true {s['true_ms']:.2f} ms), "
              f"RSS own {s['rss_own_kib']} KiB, %M {s['time_m_kib']} KiB "
              + verdict(s["rss_own_kib"] < RSS_MAX_KIB))
        w("")
        w("ratio: median of MOVRA's runs over median of the floor's; paired: median of the ratios of")
        w("runs taken one after the other. RSS own: MOVRA's own peak (VmHWM at exit); %M:")
        w("/usr/bin/time -f %M, which for an install also takes in the unpacker MOVRA waited for.")
        for note in r["notes"]:
            w("Note: " + note)
        w("")
        w("ALL TARGETS MET" if ok_all else "SOME TARGETS MISSED")
        text = "\n".join(lines)
        with open(os.path.join(self.out, "results.md"), "w") as f:
            f.write(text + "\n")
        with open(os.path.join(self.out, "results.json"), "w") as f:
            json.dump(r, f, indent=1)
        print(text)
        return ok_all


def make_store(dos, count):
    """COUNT installed packages made directly under DOS: a script folder and
    a file list each; every fourth has a DEPENDS.TXT that the check reads."""
    store = os.path.join(dos, "packages")
    os.makedirs(store)
    names = [f"PK{i:06d}" for i in range(count)]
    for i, nm in enumerate(names):
        os.makedirs(os.path.join(store, nm))
        with open(os.path.join(store, nm + ".lst"), "w") as f:
            f.write(f"appinfo/{nm}.lsm\nBIN/{nm}.EXE\nDOC/{nm}/README.TXT\n")
        if i % 4 == 0:
            with open(os.path.join(store, nm, "DEPENDS.TXT"), "w") as f:
                f.write(f"{names[(i + 1) % count]}\n!OLD{i % 1000:04d}\n{names[(i + 7) % count]} || NONE\n")
    try:
        os.setxattr(store, "user.DOSATTRIB", b"0x2")  # hidden, as an install leaves it
    except OSError:
        pass
    subprocess.run(["sync"], check=True)


def machine():
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return f"{cpu}, {os.cpu_count()} cores, {mem:.0f} GiB, Linux {platform.release()}"


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--make-store":
        make_store(sys.argv[2], int(sys.argv[3]))
        return 0
    ap = argparse.ArgumentParser()
    ap.add_argument("--movra")
    ap.add_argument("--tools", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--quick", action="store_true", help="one round, for trying the script")
    ap.add_argument("--index", help="movra-index, for the repository rows")
    ap.add_argument("--only", default="install,remove,store,startup,repo")
    ap.add_argument("--fs", default="disk,tmpfs",
                    help="where DOSDIR lies: the disk (as installed for real) and/or a tmpfs, "
                         "where no disk stall hides MOVRA's own cost")
    ap.add_argument("--sizes", default=",".join(map(str, SIZES)))
    ap.add_argument("--formats", default=",".join(FORMATS))
    args = ap.parse_args()
    b = Bench(args)
    start = time.time()
    parts = args.only.split(",")
    try:
        for fs in args.fs.split(","):
            b.use_fs(fs)
            for n in [int(x) for x in args.sizes.split(",")]:
                for fmt in args.formats.split(","):
                    if "install" in parts or "remove" in parts:
                        b.bench_install(n, fmt, "install" in parts)
                    if "remove" in parts:
                        b.bench_remove(n, fmt)
        b.use_fs("disk")
        if "repo" in parts:
            b.bench_repo()
        if "store" in parts:
            b.bench_store()
        if "startup" in parts:
            b.bench_startup()
    finally:
        b.cleanup()
    b.results["seconds"] = round(time.time() - start)
    ok = b.report()
    log(f"bench took {b.results['seconds']} s")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

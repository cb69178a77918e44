#!/usr/bin/env python3
"""Runs Quillfern and the bare-engine floor program turn about inside one
desktop session, several times, and prints medians, extremes and the ratios
to the floor. Reports only: whatever the numbers, it exits 0 unless a run
could not be made at all.

Meant to run inside scripts/with-session; bench/run does that.
"""

import argparse
import datetime
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
IDENTIFIER = "org.quillfern.desktop"
STORAGE_FILE = "localstorage/quillfern_localhost_0.localstorage"

# Engine settings tried on the floor program, each against the plain
# two-process floor of the same round.
VARIANTS = [
    ("two processes", []),
    ("shared process", ["--shared"]),
    ("cache model: document viewer", ["--cache-model", "viewer"]),
    ("cache model: web browser", ["--cache-model", "browser"]),
    ("unneeded features off", ["--lean"]),
    ("acceleration: never", ["--acceleration", "never"]),
    ("acceleration: always", ["--acceleration", "always"]),
    ("memory limit 100 MB, 1 s checks", ["--memory-limit-mb", "100", "--pressure-poll-s", "1"]),
    ("transparent first window", ["--transparent"]),
    ("shared + viewer + lean + never", ["--shared", "--cache-model", "viewer", "--lean", "--acceleration", "never"]),
]


class Bench:
    def __init__(self, args):
        self.args = args
        build = args.build
        self.probe = os.path.join(build, "bench", "probe")
        self.floor = os.path.join(build, "bench", "floor")
        self.quillfern = args.program or os.path.join(build, "src", "main", "quillfern")
        self.tray_host = os.path.join(build, "tests", "tray_host")
        self.work = tempfile.mkdtemp(prefix="quillfern-bench.")
        self.logs = os.path.join(self.work, "logs")
        os.makedirs(self.logs)
        self.templates = {}
        self.count = 0

    def common(self, idle_s, settle_ms):
        return ["--log-dir", self.logs, "--idle-s", str(idle_s), "--settle-ms", str(settle_ms),
                "--timeout-ms", str(self.args.timeout_ms)]

    def profile(self, kind, zones=None):
        """A fresh copy of the kind's warmed-up profile, with zones pre-written."""
        self.count += 1
        home = os.path.join(self.work, f"run{self.count:03d}-{kind}")
        shutil.copytree(self.templates[kind], home, symlinks=True)
        if zones is not None:
            write_zones(os.path.join(home, IDENTIFIER, STORAGE_FILE), zones)
        return home

    def probe_run(self, argv):
        done = subprocess.run([self.probe] + argv, capture_output=True, text=True,
                              timeout=self.args.timeout_ms / 1000 + 600)
        lines = [l for l in done.stdout.splitlines() if l.startswith("{")]
        if not lines:
            return {"error": f"probe exited {done.returncode}: {done.stderr.strip()[-300:]}"}
        return json.loads(lines[-1])

    def quillfern_run(self, home, draw=0, stored=None, idle_s=None, settle_ms=None):
        argv = ["quillfern", "--program", self.quillfern, "--tray-host", self.tray_host, "--data-home", home]
        argv += self.common(self.args.idle_s if idle_s is None else idle_s,
                            self.args.settle_ms if settle_ms is None else settle_ms)
        argv += ["--stored", str(stored)] if stored is not None else ["--draw", str(draw)]
        return self.probe_run(argv)

    def floor_run(self, home, flags, idle_s=None, settle_ms=None, toggles=0):
        argv = ["floor", "--program", self.floor, "--data-home", home, "--toggles", str(toggles),
                "--toggle-rest-ms", str(self.args.floor_rest_ms)]
        argv += self.common(self.args.idle_s if idle_s is None else idle_s,
                            self.args.settle_ms if settle_ms is None else settle_ms)
        return self.probe_run(argv + ["--"] + flags)

    def warm_up(self):
        """One discarded start of each program: fills the file cache and leaves
        behind the profile every measured run starts from."""
        for kind in ("quillfern", "floor"):
            home = os.path.join(self.work, f"template-{kind}")
            os.makedirs(home)
            self.templates[kind] = home
            for attempt in range(3):
                if kind == "quillfern":
                    result = self.quillfern_run(home, draw=0, idle_s=0, settle_ms=200)
                else:
                    result = self.floor_run(home, [], idle_s=0, settle_ms=200)
                if "error" not in result:
                    break
                say(f"warm-up of {kind} failed: {result['error']}")
            else:
                sys.exit(f"bench: {kind} does not start; logs in {self.logs}")
        if not os.path.exists(os.path.join(self.templates["quillfern"], IDENTIFIER, STORAGE_FILE)):
            sys.exit("bench: Quillfern left no local storage behind; cannot pre-write zones")

    def measured(self, label, run):
        for attempt in range(2):
            result = run()
            if "error" not in result:
                return result
            say(f"  {label}: {result['error']}" + (" (retrying)" if attempt == 0 else ""))
        return result


def write_zones(database, count):
    """Stores count zones left of where the settings window sits, as the page would."""
    zones = [{"x": 40 + (i * 37) % 320, "y": 100 + (i * 53) % 560, "w": 24, "h": 40} for i in range(count)]
    value = json.dumps(zones, separators=(",", ":")).encode("utf-16-le")
    with sqlite3.connect(database) as db:
        db.execute("INSERT INTO ItemTable (key, value) VALUES ('zones', ?)", (value,))


def say(text):
    print(text, file=sys.stderr, flush=True)


def dig(result, path):
    value = result
    for key in path.split("."):
        if not isinstance(value, dict) or key not in value:
            return None
        value = value[key]
    return value


def per_run(results, path, reduce=None):
    values = []
    for r in results:
        v = dig(r, path)
        if v is None:
            continue
        if isinstance(v, list):
            v = [x for x in v if x is not None and x >= 0]
            if not v:
                continue
            v = reduce(v) if reduce else statistics.median(v)
        values.append(v)
    return values


def summary(values):
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "n": len(values)}


def fmt(value, digits=0):
    if value is None:
        return "-"
    return f"{value:,.{digits}f}"


class Table:
    HEAD = ("measure", "unit", "median", "min", "max", "runs", "floor", "ratio", "target")

    def __init__(self):
        self.rows = []

    def section(self, title):
        self.rows.append(("section", title))

    def row(self, name, unit, values, floor=None, target="", digits=0, scale=1.0, ratio_floor=True):
        s = summary([v * scale for v in values])
        f = summary([v * scale for v in floor]) if floor else None
        ratio = s["median"] / f["median"] if s and f and f["median"] and ratio_floor else None
        self.rows.append(("row", name, unit,
                          fmt(s and s["median"], digits), fmt(s and s["min"], digits), fmt(s and s["max"], digits),
                          str(s["n"]) if s else "0", fmt(f and f["median"], digits),
                          f"{ratio:.2f}" if ratio is not None else "-", target))
        return s, f, ratio

    def text(self):
        widths = [len(h) for h in self.HEAD]
        for r in self.rows:
            if r[0] == "row":
                widths = [max(w, len(c)) for w, c in zip(widths, r[1:])]
        line = "  ".join(h.ljust(w) if i < 2 else h.rjust(w) for i, (h, w) in enumerate(zip(self.HEAD, widths)))
        out = [line, "-" * len(line)]
        for r in self.rows:
            if r[0] == "section":
                out.append(f"[{r[1]}]")
                continue
            cells = r[1:]
            out.append("  ".join(c.ljust(w) if i in (0, 1, 8) else c.rjust(w)
                                 for i, (c, w) in enumerate(zip(cells, widths))))
        return "\n".join(out)


def main_benchmark(bench, args):
    scales = [int(s) for s in args.scales.split(",") if s.strip()] if args.scales else []
    # The first draw entry after a start with no zone stored is what every
    # stored-zone count's first entry is compared with.
    if scales and 0 not in scales:
        scales.insert(0, 0)
    runs = {"quillfern": [], "floor_a": [], "floor_b": [], "floor_tint": [], "scale": {n: [] for n in scales}}
    for round_no in range(1, args.runs + 1):
        plan = [("quillfern", None), ("floor_a", None), ("floor_b", None), ("floor_tint", None)]
        plan += [("scale", n) for n in scales]
        if round_no % 2 == 0:
            plan.reverse()  # drift in the machine's load hits both sides alike
        for kind, n in plan:
            say(f"round {round_no}/{args.runs}: {kind}{'' if n is None else f' {n} zones'}")
            if kind == "quillfern":
                runs["quillfern"].append(bench.measured(
                    kind, lambda: bench.quillfern_run(bench.profile("quillfern"), draw=args.draw)))
            elif kind == "floor_tint":
                runs[kind].append(bench.measured(kind, lambda: bench.floor_run(
                    bench.profile("floor"), ["--tint-on-key"], idle_s=0, settle_ms=500, toggles=args.toggles)))
            elif kind == "scale":
                result = bench.measured(f"{n} zones", lambda: bench.quillfern_run(
                    bench.profile("quillfern", zones=n), stored=n, idle_s=0, settle_ms=500))
                runs["scale"][n].append(result)
            else:
                flags = ["--shared"] if kind == "floor_b" else []
                runs[kind].append(bench.measured(kind, lambda: bench.floor_run(bench.profile("floor"), flags)))
    return runs


def main_table(runs, args):
    q = [r for r in runs["quillfern"] if "error" not in r]
    fa = [r for r in runs["floor_a"] if "error" not in r]
    fb = [r for r in runs["floor_b"] if "error" not in r]
    t = Table()
    mb = 1 / 1024

    t.section("start-up; floor = two-process floor (a), both pages load-finished")
    fa_ready = per_run(fa, "start.ready_ms")
    t.row("ready", "ms", per_run(q, "start.ready_ms"), fa_ready, "<= 1.05")
    t.row("  overlay clicks through", "ms", per_run(q, "start.overlay_clicks_through_ms"), fa_ready)
    t.row("  settings page painted", "ms", per_run(q, "start.settings_painted_ms"), fa_ready)
    t.row("  tray item registered", "ms", per_run(q, "start.tray_item_ms"), fa_ready)
    t.row("  shortcuts held", "ms", per_run(q, "start.shortcuts_held_ms"), fa_ready)
    t.row("ready vs floor (a) painted", "ms", per_run(q, "start.ready_ms"), per_run(fa, "start.painted_ms"))
    t.row("desktop blocked at start", "ms", per_run(q, "start.blocked_ms"), fa_ready, "<= 0.5")
    t.row("  overlay mapped", "ms", per_run(q, "start.overlay_mapped_ms"))

    t.section("memory, PSS of the program and every process it started; floor = (a)")
    t.row("after start", "MB", per_run(q, "memory_start.pss_kb"), per_run(fa, "memory_start.pss_kb"), "<= 0.8",
          digits=1, scale=mb)
    t.row("after idle", "MB", per_run(q, "memory_idle.pss_kb"), per_run(fa, "memory_idle.pss_kb"), digits=1, scale=mb)
    t.row(f"after {args.draw} zones drawn", "MB", per_run(q, "memory_drawn.pss_kb"),
          per_run(fa, "memory_start.pss_kb"), digits=1, scale=mb)
    t.row("USS after start (private pages)", "MB", per_run(q, "memory_start.uss_kb"), per_run(fa, "memory_start.uss_kb"),
          digits=1, scale=mb)
    t.row("USS after idle", "MB", per_run(q, "memory_idle.uss_kb"), per_run(fa, "memory_idle.uss_kb"), digits=1, scale=mb)
    t.row(f"USS after {args.draw} zones drawn", "MB", per_run(q, "memory_drawn.uss_kb"),
          per_run(fa, "memory_start.uss_kb"), digits=1, scale=mb)
    for role in ("ui", "web", "network"):
        t.row(f"  {role} process(es) USS after start", "MB", per_run(q, f"memory_start.uss_by_role.{role}"),
              per_run(fa, f"memory_start.uss_by_role.{role}"), digits=1, scale=mb)
    t.row("other processes mapping the engine", "n", per_run(q, "memory_start.outside_engine_users"),
          per_run(fa, "memory_start.outside_engine_users"), ratio_floor=False)

    t.section(f"shortcut and drawing; per-run medians of {args.draw} draws; "
              f"floor = key to tint on the floor's transparent full-screen view, "
              f"each after {args.floor_rest_ms:g} ms at rest as each draw entry")
    ft = [r for r in runs["floor_tint"] if "error" not in r and "error" not in r.get("toggle", {})]
    floor_tint = per_run(ft, "toggle.to_tint_ms")
    t.row("Alt+Shift+D to tint on screen", "ms", per_run(q, "draw.to_tint_ms"), floor_tint, target="<= 1.3",
          digits=1)
    t.row("  floor: key to tint, one script call", "ms", floor_tint, digits=1)
    t.row("  floor: the same, back to back", "ms", per_run(ft, "toggle.to_tint_back_to_back_ms"), digits=1)
    t.row("  floor: key to tint gone", "ms", per_run(ft, "toggle.to_clear_ms"), digits=1)
    t.row("  to overlay catching clicks", "ms", per_run(q, "draw.to_catching_clicks_ms"), digits=1)
    t.row("  p95 to tint", "ms", per_run(q, "draw.to_tint_ms", lambda v: quantile(v, 0.95)), floor_tint,
          target="<= 2", digits=1)
    t.row("release to zone shown", "ms", per_run(q, "draw.release_to_shown_ms"), digits=1)
    t.row("release to zone saved", "ms", per_run(q, "draw.release_to_saved_ms"), digits=1)

    t.section(f"idle for {args.idle_s:g} s, all processes; floor = (a)")
    t.row("CPU time (utime+stime)", "ms", per_run(q, "idle.total.cpu_ms"), per_run(fa, "idle.total.cpu_ms"), "<= 1.0",
          digits=0)
    t.row("CPU time (scheduler)", "ms", per_run(q, "idle.total.runtime_ms"), per_run(fa, "idle.total.runtime_ms"),
          "<= 1.5", digits=1)
    t.row("wake-ups (context switches)", "n", per_run(q, "idle.total.wakeups"), per_run(fa, "idle.total.wakeups"))
    t.row("  UI main thread wake-ups", "n", per_run(q, "idle.ui_main_thread.wakeups"),
          per_run(fa, "idle.ui_main_thread.wakeups"), "no periodic")
    t.row("  UI process wake-ups", "n", per_run(q, "idle.by_role.ui.wakeups"), per_run(fa, "idle.by_role.ui.wakeups"))
    t.row("  web processes wake-ups", "n", per_run(q, "idle.by_role.web.wakeups"),
          per_run(fa, "idle.by_role.web.wakeups"), "<= 3")

    if runs["scale"]:
        t.section("stored zones; floor = Quillfern's own start with none stored (ready: the full run's; "
                  "Alt+Shift+D: the first entry after a start with 0 stored)")
        base = per_run(q, "start.ready_ms")
        first_entry = per_run([r for r in runs["scale"].get(0, []) if "error" not in r], "scale.to_tint_ms")
        for n, results in runs["scale"].items():
            ok = [r for r in results if "error" not in r]
            t.row(f"ready, {n} zones stored", "ms", per_run(ok, "start.ready_ms"), base,
                  "<= 1.1" if n == max(runs["scale"]) else "")
            t.row(f"  undo to saved (one render), {n}", "ms", per_run(ok, "scale.undo_to_saved_ms"), digits=1)
            t.row(f"  Alt+Shift+D to tint, {n}", "ms", per_run(ok, "scale.to_tint_ms"), first_entry if n else None,
                  "<= 1.5" if n == max(runs["scale"]) else "", digits=1)

    t.section("floor (b): two windows sharing one web process; ratio to floor (a)")
    t.row("ready (load-finished)", "ms", per_run(fb, "start.ready_ms"), fa_ready)
    t.row("painted", "ms", per_run(fb, "start.painted_ms"), per_run(fa, "start.painted_ms"))
    t.row("PSS after start", "MB", per_run(fb, "memory_start.pss_kb"), per_run(fa, "memory_start.pss_kb"), digits=1,
          scale=mb)
    t.row("USS after start", "MB", per_run(fb, "memory_start.uss_kb"), per_run(fa, "memory_start.uss_kb"), digits=1,
          scale=mb)
    t.row("idle CPU (scheduler)", "ms", per_run(fb, "idle.total.runtime_ms"), per_run(fa, "idle.total.runtime_ms"),
          digits=1)
    return t


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(q * (len(ordered) - 1))))]


def busiest(results, path):
    """Wake-ups per thread summed over runs: who wakes while idle."""
    total = {}
    for r in results:
        for name, n in (dig(r, path) or {}).items():
            total[name] = total.get(name, 0) + n
    runs = max(1, len(results))
    return ", ".join(f"{k} {v / runs:.0f}" for k, v in sorted(total.items(), key=lambda kv: -kv[1])[:6])


def main_variants(bench, args):
    results = {name: [] for name, _ in VARIANTS}
    for round_no in range(1, args.runs + 1):
        plan = list(VARIANTS) if round_no % 2 else list(reversed(VARIANTS))
        for name, flags in plan:
            say(f"round {round_no}/{args.runs}: floor, {name}")
            results[name].append(bench.measured(name, lambda: bench.floor_run(bench.profile("floor"), flags)))
    return results


def variants_table(results):
    t = Table()
    base = [r for r in results[VARIANTS[0][0]] if "error" not in r]
    mb = 1 / 1024
    for name, flags in VARIANTS:
        ok = [r for r in results[name] if "error" not in r]
        t.section(f"{name}: {' '.join(flags) or '(none)'}; ratio to two processes")
        t.row("ready (load-finished)", "ms", per_run(ok, "start.ready_ms"), per_run(base, "start.ready_ms"))
        t.row("painted", "ms", per_run(ok, "start.painted_ms"), per_run(base, "start.painted_ms"))
        t.row("PSS after start", "MB", per_run(ok, "memory_start.pss_kb"), per_run(base, "memory_start.pss_kb"),
              digits=1, scale=mb)
        t.row("PSS after idle", "MB", per_run(ok, "memory_idle.pss_kb"), per_run(base, "memory_idle.pss_kb"),
              digits=1, scale=mb)
        t.row("USS after start", "MB", per_run(ok, "memory_start.uss_kb"), per_run(base, "memory_start.uss_kb"),
              digits=1, scale=mb)
        t.row("USS after idle", "MB", per_run(ok, "memory_idle.uss_kb"), per_run(base, "memory_idle.uss_kb"),
              digits=1, scale=mb)
        t.row("idle CPU (scheduler)", "ms", per_run(ok, "idle.total.runtime_ms"),
              per_run(base, "idle.total.runtime_ms"), digits=1)
        t.row("idle wake-ups", "n", per_run(ok, "idle.total.wakeups"), per_run(base, "idle.total.wakeups"))
    return t


def main_compare(bench, args):
    programs = dict(spec.split("=", 1) for spec in args.compare)
    for label, path in programs.items():
        say(f"warm-up: {label}")
        bench.quillfern = path
        bench.quillfern_run(bench.profile("quillfern"), draw=0, idle_s=0, settle_ms=200)
    results = {label: [] for label in programs}
    for round_no in range(1, args.runs + 1):
        plan = list(programs.items())
        if round_no % 2 == 0:
            plan.reverse()
        for label, path in plan:
            say(f"round {round_no}/{args.runs}: {label}")
            bench.quillfern = path
            results[label].append(bench.measured(
                label, lambda: bench.quillfern_run(bench.profile("quillfern"), draw=args.draw)))
    return results


def compare_table(results, args):
    t = Table()
    labels = list(results)
    base = [r for r in results[labels[0]] if "error" not in r]
    mb = 1 / 1024
    rows = [("ready", "ms", "start.ready_ms", 1, 0), ("  overlay clicks through", "ms", "start.overlay_clicks_through_ms", 1, 0),
            ("  settings page painted", "ms", "start.settings_painted_ms", 1, 0),
            ("desktop blocked at start", "ms", "start.blocked_ms", 1, 0),
            ("PSS after start", "MB", "memory_start.pss_kb", mb, 1), ("PSS after idle", "MB", "memory_idle.pss_kb", mb, 1),
            (f"PSS after {args.draw} zones", "MB", "memory_drawn.pss_kb", mb, 1),
            ("USS after start", "MB", "memory_start.uss_kb", mb, 1), ("USS after idle", "MB", "memory_idle.uss_kb", mb, 1),
            (f"USS after {args.draw} zones", "MB", "memory_drawn.uss_kb", mb, 1),
            ("Alt+Shift+D to tint", "ms", "draw.to_tint_ms", 1, 1),
            ("  to overlay catching clicks", "ms", "draw.to_catching_clicks_ms", 1, 1),
            ("release to zone shown", "ms", "draw.release_to_shown_ms", 1, 1),
            ("release to zone saved", "ms", "draw.release_to_saved_ms", 1, 1),
            ("idle CPU (scheduler)", "ms", "idle.total.runtime_ms", 1, 1), ("idle wake-ups", "n", "idle.total.wakeups", 1, 0)]
    for label in labels:
        ok = [r for r in results[label] if "error" not in r]
        t.section(f"{label}: {args.compare[labels.index(label)].split('=', 1)[1]}; ratio to {labels[0]}")
        for name, unit, path, scale, digits in rows:
            t.row(name, unit, per_run(ok, path), per_run(base, path), digits=digits, scale=scale)
    return t


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build-bench"))
    parser.add_argument("--program", help="the Quillfern binary (default: the one in the build folder)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle-s", type=float, default=30)
    parser.add_argument("--settle-ms", type=float, default=2000)
    parser.add_argument("--draw", type=int, default=100)
    parser.add_argument("--scales", default="10,100,1000")
    parser.add_argument("--toggles", type=int, default=20,
                        help="tint toggles on the floor's transparent window, the paint floor for drawing")
    parser.add_argument("--floor-rest-ms", type=float, default=450,
                        help="pause before each of the floor's tints, as long as the one before each draw entry")
    parser.add_argument("--timeout-ms", type=float, default=30000)
    parser.add_argument("--floor-variants", action="store_true",
                        help="instead of the benchmark, compare engine settings on the floor program")
    parser.add_argument("--compare", nargs="+", metavar="LABEL=PATH",
                        help="instead of the benchmark, run these Quillfern binaries turn about (full runs)")
    parser.add_argument("--out", default=os.path.join(HERE, "out"))
    args = parser.parse_args()

    bench = Bench(args)
    say(f"bench: work folder {bench.work}")
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    os.makedirs(args.out, exist_ok=True)
    try:
        bench.warm_up()
        if args.floor_variants:
            results = main_variants(bench, args)
            table = variants_table(results)
            name = f"variants-{stamp}"
            notes = []
        elif args.compare:
            results = main_compare(bench, args)
            table = compare_table(results, args)
            name = f"compare-{stamp}"
            notes = []
        else:
            results = main_benchmark(bench, args)
            table = main_table(results, args)
            name = f"bench-{stamp}"
            results["scale"] = {str(k): v for k, v in results["scale"].items()}
            ok_q = [r for r in results["quillfern"] if "error" not in r]
            ok_f = [r for r in results["floor_a"] if "error" not in r]
            notes = [f"idle wake-ups per run, by thread: quillfern: {busiest(ok_q, 'idle.busiest_threads')}",
                     f"                                 floor (a): {busiest(ok_f, 'idle.busiest_threads')}"]
        errors = sum(1 for r in iter_results(results) if "error" in r)
        header = (f"Quillfern benchmark {stamp}: {args.runs} runs, idle {args.idle_s:g} s, "
                  f"display {os.environ.get('DISPLAY', '?')}, load average {os.getloadavg()[0]:.1f} at the end")
        text = "\n".join([header, "", table.text(), ""] + notes +
                         ([f"{errors} run(s) failed; see {args.out}/{name}.json"] if errors else []))
        print(text)
        with open(os.path.join(args.out, f"{name}.json"), "w") as f:
            json.dump({"args": vars(args), "results": results}, f, indent=1)
        with open(os.path.join(args.out, f"{name}.txt"), "w") as f:
            f.write(text + "\n")
        say(f"bench: results in {args.out}/{name}.txt and .json")
    finally:
        if not os.environ.get("BENCH_KEEP"):
            shutil.rmtree(bench.work, ignore_errors=True)


def iter_results(results):
    for value in results.values():
        if isinstance(value, list):
            yield from value
        elif isinstance(value, dict):
            yield from iter_results(value)


if __name__ == "__main__":
    main()

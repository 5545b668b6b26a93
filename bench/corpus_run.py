#!/usr/bin/python3
"""Routes the designs of the real-board corpus with `corvane route`, judges every session it writes
with the shared session checker, and writes a table.

Usage: bench/corpus_run.py [--corpus DIR] [--time-limit SECONDS | --no-time-limit [--cap SECONDS]] [--jobs N] [--router-jobs N] [--out TABLE.tsv]
                           [--filter SUBSTRING] [--tier A,B,...] [--limit N] [--binary PATH]
                           [--set NAME=VALUE]... [--naive] [--keep DIR] [--summary]
       bench/corpus_run.py --from TABLE.tsv [--from TABLE.tsv]... [--corpus DIR]   (summarise tables, no routing)

One row per design: whether the router read it, the connections it routed (and the most it had
fixed at once), whether it calls the run complete, the checker's verdict (clean or not), the
connections the checker finds unconnected, clearance faults by kind and the shorts among them, outline crossings, length (mm) against the octilinear spanning-tree length of each net's pads,
vias, seconds and peak memory of the router process, and the error text. The checker
(../shared/tools/check-session/check_ses.py) shares no code with the router and agrees with
KiCad's DRC, so it is the judge: the router's own check is not consulted.

Headline: the sessions written as complete that have any clearance fault, outline crossing or
unconnected connection, copper in or too near a keepout, or pre-routed copper lost (an unlocked
wire or via not carried back) or repeated (a locked one written again). The target is zero. On a
design with copper already laid, the faults that copper has by itself (the checker run on the
design's own wiring: a track over a solder jumper, a user's wire near a hole) are the user's and
are taken off the session's.

--summary adds one line per group (pcbench tiers A-D, kicad_demos, dac2020) with the same figures
for the peer autorouter's published results (pcbench/index.tsv) and the human routing beside them.
Runs made with --no-time-limit (the router ends each run by itself when its work budget is spent)
get a section of their own: per group, how many ended by themselves, how many completed, and how
long they took to end, then each run's time to its end and outcome. Such a run not ended after
--cap seconds (1800) is killed with every process it started. Give --from twice (a run with a limit and one without) to see both.

The checker needs shapely, which Debian installs for /usr/bin/python3 only: started by another
interpreter, the script starts itself again under /usr/bin/python3.
"""
import argparse
import concurrent.futures
import csv
import importlib.util
import json
import math
import os
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED = os.path.normpath(os.path.join(ROOT, "..", "shared"))
CHECKER = os.path.join(SHARED, "tools", "check-session", "check_ses.py")
SYSTEM_PYTHON = "/usr/bin/python3"
CLEARANCE_KINDS = ("wire-wire", "wire-pad", "wire-via", "via-pad", "via-via")
GROUP_ORDER = ("A", "B", "C", "D", "kicad_demos", "dac2020", "prerouted", "other")
# A large board takes the checker minutes; past this it is reported as an error, not waited for.
CHECKER_TIMEOUT_S = 1800

COLUMNS = ["design", "group", "read_ok", "connections", "routed", "largest_fixed", "complete", "session", "checked",
           "clean", "unconnected", *[k.replace("-", "_") for k in CLEARANCE_KINDS], "shorts",
           "outline_wires", "outline_vias", "keepout_wires", "keepout_vias", "pre_unlocked", "pre_unlocked_lost",
           "pre_locked_repeated", "length_mm", "mst_mm", "vias", "seconds", "route_seconds", "cpu_seconds",
           "peak_mb", "polish_seconds", "vias_before_polish", "polish_length_ratio", "pad_span_mm", "vias_needed",
           "time_limit", "error"]
# Without a time limit a run must end by itself; past this it is killed and reported as hung.
UNLIMITED_CHILD_TIMEOUT_S = 1800


# ----------------------------------------------------------------------------- running the router

def own_check_off(binary):
    """The options that turn the router's own session check off, when this build has one: it costs
    time and memory inside the measured run and is not the judge here."""
    proc = subprocess.run([binary, "route", "--help"], capture_output=True, text=True)
    return ["--no-check"] if "--no-check" in proc.stdout + proc.stderr else []


def resident_peak_kib(pid):
    """VmHWM of a running process (KiB), 0 when it cannot be read (gone, or not Linux)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def kill_group(pgid):
    """Kills every process of the process group pgid that is still there."""
    try:
        os.killpg(pgid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def run_child(cmd, timeout, usage_out=None):
    """Runs cmd with stdout/stderr captured; returns (exit code or None when killed on timeout,
    stdout, stderr, wall seconds, peak resident memory in MiB of the child). `usage_out`, a dict
    when given, gets the child's processor seconds (user and system) as "cpu_seconds": on a machine
    shared with other work, the wall seconds grow with the load and these do not. The child leads a
    process group of its own, and the timeout kills the whole group: a wrapper (time, nice) killed
    alone would leave the router it started running."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        proc = subprocess.Popen(cmd, stdout=out, stderr=err, stdin=subprocess.DEVNULL, start_new_session=True)
        killed = False
        polled_kib = 0
        while True:
            # os.wait4 reaps the child and hands back its own resource use, which subprocess.wait
            # would throw away; polling keeps the deadline.
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            polled_kib = max(polled_kib, resident_peak_kib(proc.pid))
            if not killed and time.monotonic() - start > timeout:
                kill_group(proc.pid)
                killed = True
            time.sleep(0.02)
        if killed:
            kill_group(proc.pid)  # whatever the group's leader left behind
        proc.returncode = os.waitstatus_to_exitcode(status)
        if usage_out is not None:
            usage_out["cpu_seconds"] = usage.ru_utime + usage.ru_stime
        seconds = time.monotonic() - start
        # The kernel folds the memory of the process that started the child (this interpreter,
        # tens of MiB with the checker loaded) into the child's ru_maxrss, as the child was a copy
        # of it until exec. Above this interpreter's own peak, ru_maxrss is the child's alone and
        # exact; below it, the high-water mark read while the child ran is the child's own figure.
        own_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        peak_kib = usage.ru_maxrss if usage.ru_maxrss > own_kib or not polled_kib else polled_kib
        out.seek(0)
        err.seek(0)
        return (None if killed else proc.returncode, out.read().decode("utf-8", "replace"),
                err.read().decode("utf-8", "replace"), seconds, peak_kib / 1024.0)


def route(binary, design, session, time_limit, extra, demo=None, cap=UNLIMITED_CHILD_TIMEOUT_S):
    """Routes design (or the built-in demonstration board demo) into session; a run without a time
    limit is killed after `cap` seconds. Returns a dict:
    complete, routed, total, session (path or None), partial, length/vias (router's figures),
    route_seconds, seconds, peak_mb, error."""
    source = ["--demo", demo] if demo else [design]
    limit = ["--time-limit", f"{time_limit:g}"] if time_limit else []
    cmd = [binary, "route", *source, "--json", "--partial", "-o", session, *limit, *extra]
    usage = {}
    code, out, err, seconds, peak_mb = run_child(cmd, time_limit * 3 + 60 if time_limit else cap, usage)
    r = {"seconds": seconds, "cpu_seconds": usage.get("cpu_seconds"), "peak_mb": peak_mb, "complete": False,
         "session": None}
    if code is None:
        r["error"] = ("hung past the time limit and was killed" if time_limit
                      else f"did not end by itself within {cap:g} s and was killed")
        return r
    try:
        summary = json.loads(out.strip().splitlines()[-1])
    except (ValueError, IndexError):
        tail = (err.strip().splitlines() or ["no output"])[-1]
        r["error"] = f"exit {code}: {tail}"
        return r
    stats = summary.get("statistics") or {}
    r.update(complete=bool(summary.get("complete")), routed=summary.get("routed"), total=summary.get("total"),
             largest_fixed=summary.get("largest_fixed"), session=summary.get("session"),
             partial=bool(summary.get("partial")),
             length=stats.get("total_length"), vias=stats.get("num_vias"),
             route_seconds=stats.get("time_elapsed"), error=summary.get("error"), exit=code)
    polish = summary.get("polish")
    if polish:
        r.update(polish_seconds=polish.get("seconds"), vias_before_polish=polish.get("vias_before"),
                 length_before_polish=polish.get("length_before"), pad_span=polish.get("pad_span"),
                 vias_needed=polish.get("vias_needed"))
    if r["session"] and not os.path.exists(r["session"]):
        r["error"] = f"the router named session {r['session']}, which does not exist"
        r["session"] = None
    return r


def check(design, session, checker=CHECKER):
    """Runs the shared checker on design + session (without a session: the design's own wiring);
    returns its JSON report, or a dict with only 'error' when it could not judge the session."""
    try:
        proc = subprocess.run([SYSTEM_PYTHON, checker, design, *([session] if session else []), "--quiet"],
                              capture_output=True,
                              text=True, timeout=CHECKER_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return {"error": f"the checker took over {CHECKER_TIMEOUT_S} s"}
    if proc.returncode != 0:
        tail = (proc.stderr.strip().splitlines() or ["no output"])[-1]
        return {"error": f"checker exit {proc.returncode}: {tail}"}
    try:
        return json.loads(proc.stdout)
    except ValueError:
        return {"error": "the checker wrote no JSON report"}


def own_wiring_report(design, report, checker=CHECKER):
    """For a design with copper already laid (the checker's `prerouted` section), the checker's
    report on that copper alone; None otherwise or when it cannot be judged."""
    pre = report.get("prerouted") or {}
    if not (pre.get("wires", 0) or pre.get("unlocked_vias", 0)):
        return None
    own = check(design, None, checker)
    return None if "error" in own else own


def checker_figures(report, own=None):
    """The table's figures from a checker report. `own`: the checker's report on the design's own
    wiring (a design with copper already laid), whose faults — the user's, such as a track shorting
    a solder jumper — are taken off the session's."""
    clearance = report["clearance"]
    outline = report["outline"]
    by_kind = clearance["by_type"]
    own_clearance = (own or {}).get("clearance") or {"by_type": {}, "shorts": 0}
    own_outline = (own or {}).get("outline") or {}
    own_keepouts = (own or {}).get("keepouts") or {}
    f = {"unconnected": report["connectivity"]["unconnected"],
         "shorts": max(0, clearance["shorts"] - own_clearance["shorts"]),
         "outline_wires": max(0, outline["crossing_wires"] - own_outline.get("crossing_wires", 0)),
         "outline_vias": max(0, outline["crossing_vias"] - own_outline.get("crossing_vias", 0)),
         "length_mm": report["totals"]["wire_length_mm"], "vias": report["totals"]["vias"]}
    for kind in CLEARANCE_KINDS:
        f[kind.replace("-", "_")] = max(0, by_kind.get(kind, 0) - own_clearance["by_type"].get(kind, 0))
    # Copper in or too near a keepout is drilled through; pre-routed copper the session does not
    # carry back is lost at import, and locked copper it repeats is doubled.
    keepouts = report.get("keepouts") or {}
    in_keepouts = lambda k, kind: k.get(kind + "_inside", 0) + k.get(kind + "_too_close", 0)  # noqa: E731
    f["keepout_wires"] = max(0, in_keepouts(keepouts, "wires") - in_keepouts(own_keepouts, "wires"))
    f["keepout_vias"] = max(0, in_keepouts(keepouts, "vias") - in_keepouts(own_keepouts, "vias"))
    pre = report.get("prerouted") or {}
    unlocked = pre.get("unlocked_wires", 0) + pre.get("unlocked_vias", 0)
    f["pre_unlocked"] = unlocked
    f["pre_unlocked_lost"] = unlocked - pre.get("unlocked_kept", 0) - pre.get("unlocked_vias_kept", 0)
    f["pre_locked_repeated"] = pre.get("locked_repeated", 0)
    f["clean"] = int(f["unconnected"] == 0 and sum(f[k.replace("-", "_")] for k in CLEARANCE_KINDS) == 0
                     and f["outline_wires"] + f["outline_vias"] == 0
                     and f["keepout_wires"] + f["keepout_vias"] == 0
                     and f["pre_unlocked_lost"] + f["pre_locked_repeated"] == 0)
    return f


def faults(row):
    """What is wrong with a session written as complete, as short texts (empty: nothing)."""
    if not int(row.get("complete") or 0) or row.get("session") != "complete":
        return []
    if not int(row.get("checked") or 0):
        return [f"not judged: {row.get('check_error') or row.get('error') or 'no checker report'}"]
    out = []
    clearance = {k: int(row[k.replace("-", "_")]) for k in CLEARANCE_KINDS if int(row[k.replace("-", "_")])}
    if clearance:
        out.append("clearance " + ", ".join(f"{k} {n}" for k, n in clearance.items())
                   + f" ({int(row['shorts'])} shorts)")
    crossings = int(row["outline_wires"]) + int(row["outline_vias"])
    if crossings:
        out.append(f"outline crossings: wires {row['outline_wires']}, vias {row['outline_vias']}")
    if int(row["unconnected"]):
        out.append(f"unconnected {row['unconnected']}")
    in_keepouts = int(row.get("keepout_wires") or 0) + int(row.get("keepout_vias") or 0)
    if in_keepouts:
        out.append(f"keepouts: wires {row['keepout_wires']}, vias {row['keepout_vias']}")
    if int(row.get("pre_unlocked_lost") or 0) or int(row.get("pre_locked_repeated") or 0):
        out.append(f"pre-routed: {row['pre_unlocked_lost']} of {row['pre_unlocked']} unlocked lost, "
                   f"{row['pre_locked_repeated']} locked repeated")
    return out


def first_faults(report, limit=5):
    """The worst few faults of a checker report as lines: where and between what."""
    lines = []
    for v in report.get("clearance", {}).get("first", [])[:limit]:
        lines.append(f"{v['type']} on {v['layer']} at {v['at_mm']} mm: {v['net_a']} ({v['item_a']}) / "
                     f"{v['net_b']} ({v['item_b']}) {v['distance_mm']} mm apart, {v['required_mm']} needed")
    for v in report.get("outline", {}).get("first", [])[:limit]:
        lines.append(f"{v['item']} of {v['net']} on {v['layer']} crosses the outline at {v['at_mm']} mm")
    for v in (report.get("keepouts") or {}).get("first", [])[:limit]:
        lines.append(f"{v['kind']} of {v['net']} at {v['at_mm']} mm: {v['distance_mm']} mm from a keepout, "
                     f"{v['required_mm']} needed")
    for n in report.get("connectivity", {}).get("incomplete_nets", [])[:limit]:
        lines.append(f"net {n['net']} in {n['islands']} islands: "
                     + " | ".join(" ".join(g) for g in n["island_pads"][:3]))
    return lines


# ----------------------------------------------------------------------------- the length bound

def load_checker_module(checker=CHECKER):
    """The checker as a module, for its own reading of the design; None when it cannot load (no
    checker, or no shapely in this interpreter)."""
    if not os.path.exists(checker):
        return None
    location = importlib.util.spec_from_file_location("check_ses", checker)
    module = importlib.util.module_from_spec(location)
    try:
        location.loader.exec_module(module)
    except (ImportError, SystemExit):  # it exits when shapely is missing
        return None
    return module


def octilinear(a, b):
    dx, dy = abs(a[0] - b[0]), abs(a[1] - b[1])
    return max(dx, dy) + (math.sqrt(2) - 1) * min(dx, dy)


def mst_length(points):
    """Length of the minimum spanning tree of points under the octilinear distance (Prim, O(n^2))."""
    if len(points) < 2:
        return 0.0
    best = [octilinear(points[0], p) for p in points]
    used = [False] * len(points)
    used[0] = True
    total = 0.0
    for _ in range(len(points) - 1):
        i = min((j for j in range(len(points)) if not used[j]), key=best.__getitem__)
        used[i] = True
        total += best[i]
        for j in range(len(points)):
            if not used[j]:
                d = octilinear(points[i], points[j])
                if d < best[j]:
                    best[j] = d
    return total


def mst_bound_mm(module, design_path):
    """Sum over the nets of the octilinear spanning-tree length of their pads' centres (mm), with the
    pads placed the way the checker places them."""
    design = module.Design(module.read_tree(design_path), design_path)
    centres = {}
    for ref, place in design.places.items():
        if place is None:
            continue
        image, ox, oy, side, rot = place
        for _, pin_rot, num, px, py in design.images.get(image, []):
            centres.setdefault(f"{ref}-{num}", module.xform(0.0, 0.0, pin_rot, px, py, side == "back", rot, ox, oy))
    total = 0.0
    for net in design.net_order:
        pads = list(dict.fromkeys(centres[p] for p in design.nets[net] if p in centres))
        total += mst_length(pads)
    return total / 1000.0


# ----------------------------------------------------------------------------- the corpus

def read_index(corpus):
    path = os.path.join(corpus, "pcbench", "index.tsv")
    if not os.path.exists(path):
        return {}
    with open(path, newline="") as f:
        return {row["file"]: row for row in csv.DictReader(f, delimiter="\t")}


def group_of(rel, index):
    if rel in index:
        return index[rel]["tier"]
    top = rel.split("/")[0]
    return top if top in ("kicad_demos", "dac2020", "prerouted") else "other"


def run_design(args, extra, module, path, scratch):
    rel = os.path.relpath(path, args.corpus)
    session = os.path.join(scratch, rel.replace("/", "__") + ".ses")
    r = route(args.binary, path, session, args.time_limit, extra, cap=args.cap)
    row = {"time_limit": f"{args.time_limit:g}" if args.time_limit else "none",
           "read_ok": int(r.get("total") is not None), "connections": r.get("total", ""), "routed": r.get("routed", ""),
           "largest_fixed": r.get("largest_fixed", ""),
           "complete": int(r["complete"]), "session": "", "checked": 0, "clean": "", "seconds": f"{r['seconds']:.2f}",
           "route_seconds": "" if r.get("route_seconds") is None else f"{r['route_seconds']:.2f}",
           "cpu_seconds": "" if r.get("cpu_seconds") is None else f"{r['cpu_seconds']:.2f}",
           "peak_mb": f"{r['peak_mb']:.1f}", "error": r.get("error") or "", "first_faults": []}
    if r.get("polish_seconds") is not None:
        # The router's own lengths on both sides (the table's length_mm is the checker's).
        before, after = r.get("length_before_polish"), r.get("length")
        row.update(polish_seconds=f"{r['polish_seconds']:.2f}", vias_before_polish=r.get("vias_before_polish", ""),
                   polish_length_ratio=f"{after / before:.4f}" if before and after is not None else "",
                   pad_span_mm="" if r.get("pad_span") is None else f"{r['pad_span']:.2f}",
                   vias_needed="" if r.get("vias_needed") is None else r["vias_needed"])
    if r.get("total") is not None:
        row["length_mm"] = "" if r.get("length") is None else f"{r['length']:.2f}"
        row["vias"] = r.get("vias", "")
    if module is not None:
        try:
            row["mst_mm"] = f"{mst_bound_mm(module, path):.2f}"
        except Exception as exc:  # the checker's reader may refuse a design the router reads
            row["mst_mm"] = ""
            row["error"] = (row["error"] + "; " if row["error"] else "") + f"bound: {exc}"
    if r["session"]:
        row["session"] = "partial" if r.get("partial") else "complete"
        report = check(path, r["session"], args.checker)
        if "error" in report:
            row["check_error"] = report["error"]
            row["error"] = (row["error"] + "; " if row["error"] else "") + report["error"]
        else:
            row["checked"] = 1
            row.update(checker_figures(report, own_wiring_report(path, report, args.checker)))
            row["length_mm"] = f"{row['length_mm']:.2f}"
            row["first_faults"] = first_faults(report)
        if args.keep:
            shutil.copy(r["session"], os.path.join(args.keep, os.path.basename(r["session"])))
    return row


def select_designs(args, index):
    designs = []
    for dirpath, _, files in os.walk(args.corpus):
        designs += [os.path.join(dirpath, f) for f in files if f.endswith(".dsn") and args.filter in f]
    designs.sort()
    if args.tier:
        wanted = set(args.tier.split(","))
        designs = [d for d in designs if group_of(os.path.relpath(d, args.corpus), index) in wanted]
    if args.limit:
        designs = designs[:args.limit]
    return designs


def write_table(path, rows):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", newline="") as f:
        w = csv.writer(f, delimiter="\t")
        w.writerow(COLUMNS)
        for row in rows:
            w.writerow([str(row.get(c, "")).replace("\t", " ").replace("\n", " ")[:300] for c in COLUMNS])


def read_table(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


# ----------------------------------------------------------------------------- reporting

def as_float(v):
    try:
        return float(v)
    except (TypeError, ValueError):
        return None


def median(values):
    return statistics.median(values) if values else None


def p90(values):
    if not values:
        return None
    s = sorted(values)
    return s[max(0, math.ceil(0.9 * len(s)) - 1)]


def fmt(v, form=".1f"):
    return "-" if v is None else format(v, form)


def headline(rows, out=sys.stdout):
    written_complete = [r for r in rows if int(r.get("complete") or 0) and r.get("session") == "complete"]
    faulty = [r for r in written_complete if faults(r)]
    causes = {}
    for r in rows:
        e = r.get("error") or ""
        if e and not int(r.get("complete") or 0):
            key = "time limit reached" if "time limit" in e else e.split(":")[0][:80]
            causes[key] = causes.get(key, 0) + 1
    read = sum(1 for r in rows if int(r.get("read_ok") or 0))
    print(f"\n{len(rows)} designs; {read} read; {len(written_complete)} written as complete; "
          f"{sum(1 for r in written_complete if str(r.get('clean')) == '1')} of them clean "
          f"by the checker", file=out)
    for k, v in sorted(causes.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"  {v:4d}  {k}", file=out)
    print(f"HEADLINE: {len(faulty)} sessions written as complete have a clearance fault, outline crossing, "
          f"unconnected connection, copper in a keepout or lost pre-routed copper (target 0)", file=out)
    for r in faulty:
        print(f"  {r['design']}: {'; '.join(faults(r))}", file=out)
        for line in r.get("first_faults", [])[:3]:
            print(f"      {line}", file=out)
    return len(faulty)


def unlimited(row):
    """Whether the row comes from a run without a time limit (older tables have no such column)."""
    return row.get("time_limit") == "none"


def unlimited_summary(rows, out=sys.stdout):
    """Per group, the runs made without a time limit: how many ended by themselves (not killed), how
    many completed, and how long they took to end."""
    groups = {}
    for r in rows:
        groups.setdefault(r.get("group") or "other", []).append(r)
    print("\nWithout a time limit (each run ends by itself when complete or when its work budget is "
          "spent; time: wall seconds to the end)", file=out)
    print(f"{'group':12} {'boards':>6} {'ended':>6} {'complete':>8} {'clean':>6} {'t_med':>7} {'t_p90':>7} "
          f"{'t_max':>7}", file=out)
    for g in [g for g in GROUP_ORDER if g in groups]:
        rs = groups[g]
        ended = [r for r in rs if "was killed" not in (r.get("error") or "")]
        done = [r for r in rs if int(r.get("complete") or 0)]
        clean = [r for r in done if str(r.get("clean")) == "1"]
        secs = [as_float(r["seconds"]) for r in ended if as_float(r.get("seconds")) is not None]
        print(f"{g:12} {len(rs):6d} {len(ended):6d} {len(done):8d} {len(clean):6d} {fmt(median(secs)):>7} "
              f"{fmt(p90(secs)):>7} {fmt(max(secs) if secs else None):>7}", file=out)
    print("Each run without a time limit: seconds to its end (and the router's processor seconds), connections "
          "fixed of the board's, outcome", file=out)
    for g in [g for g in GROUP_ORDER if g in groups]:
        for r in sorted(groups[g], key=lambda r: -(as_float(r.get("seconds")) or 0.0)):
            if "was killed" in (r.get("error") or ""):
                outcome = "killed"
            elif int(r.get("complete") or 0):
                outcome = "complete" + (" clean" if str(r.get("clean")) == "1" else "")
            else:
                outcome = "incomplete"
            fixed = r.get("largest_fixed") or r.get("routed") or "-"
            cpu = as_float(r.get("cpu_seconds"))
            print(f"  {g:10} {fmt(as_float(r.get('seconds'))):>7} {'(' + fmt(cpu) + ')' if cpu is not None else '':>9} "
                  f"{fixed:>5}/{r.get('connections') or '-':<5} "
                  f"{outcome:16} {os.path.basename(r['design'])}", file=out)


def summary(rows, index, out=sys.stdout):
    free = [r for r in rows if unlimited(r)]
    limited = [r for r in rows if not unlimited(r)]
    if free:
        unlimited_summary(free, out)
    rows = limited or free
    groups = {}
    for r in rows:
        groups.setdefault(r.get("group") or "other", []).append(r)
    order = [g for g in GROUP_ORDER if g in groups]

    print("\nOurs (time: wall seconds of the router process; memory: its peak RSS; length ratio: our "
          "length / octilinear MST of each net's pads, median over complete boards; vias: total on "
          "complete boards)", file=out)
    head = (f"{'group':12} {'boards':>6} {'complete':>8} {'clean':>6} {'t_med':>7} {'t_p90':>7} "
            f"{'mem_max':>8} {'mem_med':>8} {'len/mst':>8} {'vias':>6}")
    print(head, file=out)
    for g in order:
        rs = groups[g]
        done = [r for r in rs if int(r.get("complete") or 0)]
        clean = [r for r in done if str(r.get("clean")) == "1"]
        secs = [as_float(r["seconds"]) for r in rs if as_float(r.get("seconds")) is not None]
        mem = [as_float(r["peak_mb"]) for r in rs if as_float(r.get("peak_mb")) is not None]
        ratios = [as_float(r["length_mm"]) / as_float(r["mst_mm"]) for r in done
                  if as_float(r.get("length_mm")) is not None and as_float(r.get("mst_mm"))]
        vias = sum(int(r["vias"]) for r in done if str(r.get("vias", "")).isdigit())
        print(f"{g:12} {len(rs):6d} {len(done):8d} {len(clean):6d} {fmt(median(secs)):>7} {fmt(p90(secs)):>7} "
              f"{fmt(max(mem) if mem else None, '.0f'):>8} {fmt(median(mem), '.0f'):>8} "
              f"{fmt(median(ratios), '.2f'):>8} {vias:6d}", file=out)

    if not any(r["design"] in index for r in rows):
        return
    print("\nThe peer autorouter's published results on the same boards (pcbench only; complete = "
          "unrouted 0; clean = complete without clearance violations; another, faster machine)", file=out)
    print(f"{'group':12} {'boards':>6} | {'2.3 complete':>12} {'clean':>6} {'viol':>6} {'t_med':>7} | "
          f"{'1.9 complete':>12} {'clean':>6} {'viol':>6} {'t_med':>7}", file=out)
    for g in order:
        peers = [index[r["design"]] for r in groups[g] if r["design"] in index]
        if not peers:
            continue
        cells = []
        for v in ("fr23", "fr19"):
            have = [p for p in peers if p.get(f"{v}_unrouted", "") != ""]
            complete = [p for p in have if int(p[f"{v}_unrouted"]) == 0]
            clean = [p for p in complete if int(p.get(f"{v}_viol") or 0) == 0]
            viol = sum(int(p.get(f"{v}_viol") or 0) for p in have)
            secs = [float(p[f"{v}_s"]) for p in have if p.get(f"{v}_s")]
            cells.append(f"{len(complete):12d} {len(clean):6d} {viol:6d} {fmt(median(secs)):>7}")
        print(f"{g:12} {len(peers):6d} | {cells[0]} | {cells[1]}", file=out)

    print("\nAgainst the human routing (boards we complete that have human figures: our length / "
          "human length, median; vias ours / human, totals; boards with vias at or below the human "
          "routing's, count and share; our length / octilinear MST, median on the same boards)", file=out)
    print(f"{'group':12} {'boards':>6} {'len ratio':>9} {'vias ours/human':>16} {'vias<=human':>12} {'len/mst':>8}",
          file=out)
    for g in order:
        pairs = []
        for r in groups[g]:
            p = index.get(r["design"])
            human = as_float(p.get("human_len_mm")) if p else None
            if (not human or human <= 0 or not int(r.get("complete") or 0)
                    or as_float(r.get("length_mm")) is None):
                continue
            mst = as_float(r.get("mst_mm"))
            pairs.append((as_float(r["length_mm"]) / human,
                          int(r["vias"]) if str(r.get("vias", "")).isdigit() else 0, int(p.get("human_vias") or 0),
                          as_float(r["length_mm"]) / mst if mst else None))
        if pairs:
            at_or_below = sum(1 for p in pairs if p[1] <= p[2])
            mst_ratios = [p[3] for p in pairs if p[3] is not None]
            print(f"{g:12} {len(pairs):6d} {median([p[0] for p in pairs]):9.2f} "
                  f"{sum(p[1] for p in pairs):>7d} / {sum(p[2] for p in pairs):<7d} "
                  f"{at_or_below:5d} {100.0 * at_or_below / len(pairs):5.0f}% {fmt(median(mst_ratios), '.2f'):>8}",
                  file=out)

    polish_summary(groups, order, out)


def polish_summary(groups, order, out=sys.stdout):
    """The polish stage, on the boards where it ran: its seconds (median, max), its time over the
    run's time before it (median, max), and on complete boards the vias before and after it
    (totals) and its length after / before (median)."""
    if not any(as_float(r.get("polish_seconds")) is not None for rs in groups.values() for r in rs):
        return
    print("\nThe polish stage (boards where it ran: seconds, median and max; its time / the run's time "
          "before it, median and max; complete boards: vias before -> after, totals; length after / "
          "before, median)", file=out)
    print(f"{'group':12} {'boards':>6} {'s_med':>6} {'s_max':>6} {'share':>6} {'sh_max':>6} "
          f"{'vias before -> after':>21} {'len a/b':>8}", file=out)
    for g in order:
        ran = [r for r in groups[g] if as_float(r.get("polish_seconds")) is not None]
        if not ran:
            continue
        secs = [as_float(r["polish_seconds"]) for r in ran]
        shares = []
        for r in ran:
            total, own = as_float(r.get("route_seconds")), as_float(r["polish_seconds"])
            if total is not None and total - own > 0:
                shares.append(own / (total - own))
        done = [r for r in ran if int(r.get("complete") or 0) and str(r.get("vias_before_polish", "")).isdigit()
                and str(r.get("vias", "")).isdigit()]
        vb = sum(int(r["vias_before_polish"]) for r in done)
        va = sum(int(r["vias"]) for r in done)
        ratios = [as_float(r.get("polish_length_ratio")) for r in done
                  if as_float(r.get("polish_length_ratio")) is not None]
        print(f"{g:12} {len(ran):6d} {fmt(median(secs), '.2f'):>6} {fmt(max(secs), '.2f'):>6} "
              f"{fmt(median(shares), '.2f'):>6} {fmt(max(shares) if shares else None, '.2f'):>6} "
              f"{vb:>9d} -> {va:<8d} {fmt(median(ratios), '.3f'):>8}", file=out)

    # Where the length and the vias go, on complete boards whose rows carry the pads' spans: the
    # spanning tree's own choice (the connections' pad distances over the bound), the detours
    # (length over the pad distances), and the vias no routing avoids (pads on opposite sides).
    rows = [(g, r) for g in order for r in groups[g] if int(r.get("complete") or 0) and as_float(r.get("pad_span_mm"))
            and as_float(r.get("mst_mm")) and as_float(r.get("length_mm")) is not None]
    if not rows:
        return
    print("\nWhere it goes (complete boards: connections' pad distance / MST bound and length / pad distance, "
          "median and max; vias total, of them needed by pads on opposite sides; boards with vias above the "
          "needed ones)", file=out)
    print(f"{'group':12} {'boards':>6} {'span/mst':>8} {'max':>6} {'len/span':>8} {'max':>6} {'vias':>6} "
          f"{'needed':>6} {'avoidable>0':>11}", file=out)
    for g in order:
        rs = [r for gg, r in rows if gg == g]
        if not rs:
            continue
        tree = [as_float(r["pad_span_mm"]) / as_float(r["mst_mm"]) for r in rs]
        detour = [as_float(r["length_mm"]) / as_float(r["pad_span_mm"]) for r in rs]
        vias = sum(int(r["vias"]) for r in rs if str(r.get("vias", "")).isdigit())
        needed = sum(int(r["vias_needed"]) for r in rs if str(r.get("vias_needed", "")).isdigit())
        above = sum(1 for r in rs if str(r.get("vias", "")).isdigit() and str(r.get("vias_needed", "")).isdigit()
                    and int(r["vias"]) > int(r["vias_needed"]))
        print(f"{g:12} {len(rs):6d} {median(tree):8.3f} {max(tree):6.3f} {median(detour):8.3f} {max(detour):6.3f} "
              f"{vias:6d} {needed:6d} {above:11d}", file=out)


# ----------------------------------------------------------------------------- main

def parse_args(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--corpus", default=os.path.join(SHARED, "corpus"))
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "default", "corvane"))
    ap.add_argument("--checker", default=CHECKER)
    ap.add_argument("--time-limit", type=float, default=60)
    ap.add_argument("--no-time-limit", dest="time_limit", action="store_const", const=0.0,
                    help="route without a time limit: each run ends by itself when its work budget is spent")
    ap.add_argument("--cap", type=float, default=UNLIMITED_CHILD_TIMEOUT_S,
                    help="seconds after which a run without a time limit is killed and reported as not ending")
    ap.add_argument("--jobs", type=int, default=2, help="designs routed at once")
    ap.add_argument("--router-jobs", type=int, default=0,
                    help="threads each router may use (corvane route --jobs; default: the router's own, one per core)")
    ap.add_argument("--out", default=os.path.join(ROOT, "out", "corpus_run.tsv"))
    ap.add_argument("--filter", default="", help="only designs whose file name contains this")
    ap.add_argument("--tier", default="", help="comma-separated groups: A,B,C,D (pcbench tiers), kicad_demos, dac2020")
    ap.add_argument("--limit", type=int, default=0, help="only the first N designs (by path) after filtering")
    ap.add_argument("--set", action="append", default=[], metavar="NAME=VALUE", help="router setting, repeatable")
    ap.add_argument("--naive", action="store_true")
    ap.add_argument("--keep", metavar="DIR", help="copy every session written into DIR")
    ap.add_argument("--summary", action="store_true", help="per group figures beside the peer's and the human's")
    ap.add_argument("--from", dest="from_table", action="append", metavar="TABLE.tsv",
                    help="summarise this table instead of routing (repeatable: the rows are put together)")
    return ap.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    index = read_index(args.corpus)
    if args.from_table:
        rows = [r for path in args.from_table for r in read_table(path)]
        headline(rows)
        summary(rows, index)
        return 0

    if importlib.util.find_spec("shapely") is None and sys.executable != SYSTEM_PYTHON \
            and os.path.exists(SYSTEM_PYTHON):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, os.path.abspath(__file__), *sys.argv[1:]])
    module = load_checker_module(args.checker)
    if module is None:
        sys.exit(f"the checker {args.checker} cannot load (is python3-shapely installed? scripts/setup installs it)")
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"no program at {args.binary} (scripts/build default corvane)")
    designs = select_designs(args, index)
    if not designs:
        sys.exit(f"no designs under {args.corpus} match")
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    extra = own_check_off(args.binary)
    for s in args.set:
        extra += ["--set", s]
    if args.naive:
        extra.append("--naive")
    if args.router_jobs:
        extra += ["--jobs", str(args.router_jobs)]

    rows = {}
    with tempfile.TemporaryDirectory() as scratch, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(run_design, args, extra, module, d, scratch): d for d in designs}
        for i, fut in enumerate(concurrent.futures.as_completed(futures), 1):
            d = futures[fut]
            rel = os.path.relpath(d, args.corpus)
            row = fut.result()
            row.update(design=rel, group=group_of(rel, index))
            rows[d] = row
            verdict = ("clean" if str(row.get("clean")) == "1" else "FAULTS") if row["checked"] else "-"
            print(f"[{i}/{len(designs)}] {rel}: {row['largest_fixed'] or '-'}/{row['connections'] or '-'} "
                  f"{'complete' if row['complete'] else 'incomplete'} {verdict} {row['seconds']}s "
                  f"{row['peak_mb']}MB {row['error']}"[:200], flush=True)

    table = [rows[d] for d in designs]
    write_table(args.out, table)
    headline(table)
    if args.summary:
        summary(table, index)
    print(f"table: {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

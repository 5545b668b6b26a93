#!/usr/bin/env python3
"""Routes every design of the real-board corpus with `corvane route` and writes a table.

Usage: bench/corpus_run.py [--corpus DIR] [--time-limit SECONDS] [--jobs N] [--out TABLE.tsv]
                           [--filter SUBSTRING] [--naive]

One row per design: design, read ok, connections, routed, seconds, total length, vias, valid
(the session check), error. A summary follows on standard output, with the completed boards
compared against the peer figures of pcbench/index.tsv (human routing length and vias, and the
peer autorouter's published seconds and unrouted counts).
"""
import argparse
import concurrent.futures
import csv
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def route(binary, path, time_limit, naive, scratch):
    out = os.path.join(scratch, os.path.basename(path) + ".ses")
    cmd = [binary, "route", path, "--json", "--check", "--partial", "-o", out, "--time-limit", str(time_limit)]
    if naive:
        cmd.append("--naive")
    start = time.monotonic()
    try:
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=time_limit * 3 + 60)
    except subprocess.TimeoutExpired:
        return {"error": "hung past the time limit", "seconds": time.monotonic() - start}
    seconds = time.monotonic() - start
    try:
        summary = json.loads(proc.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        tail = (proc.stderr.strip().splitlines() or ["no output"])[-1]
        return {"error": f"exit {proc.returncode}: {tail}", "seconds": seconds}
    summary["seconds"] = seconds
    summary["exit"] = proc.returncode
    return summary


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "default", "corvane"))
    ap.add_argument("--time-limit", type=float, default=60)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--out", default=os.path.join(ROOT, "out", "corpus_run.tsv"))
    ap.add_argument("--filter", default="")
    ap.add_argument("--naive", action="store_true")
    args = ap.parse_args()

    designs = []
    for dirpath, _, files in os.walk(args.corpus):
        designs += [os.path.join(dirpath, f) for f in files if f.endswith(".dsn") and args.filter in f]
    designs.sort()
    if not designs:
        sys.exit(f"no designs under {args.corpus}")
    os.makedirs(os.path.dirname(args.out), exist_ok=True)

    rows = {}
    with tempfile.TemporaryDirectory() as scratch, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(route, args.binary, d, args.time_limit, args.naive, scratch): d for d in designs}
        for i, fut in enumerate(concurrent.futures.as_completed(futures), 1):
            d = futures[fut]
            rows[d] = fut.result()
            r = rows[d]
            print(f"[{i}/{len(designs)}] {os.path.relpath(d, args.corpus)}: "
                  f"{r.get('routed', '-')}/{r.get('total', '-')} {r['seconds']:.1f}s {r.get('error') or ''}"[:160],
                  flush=True)

    with open(args.out, "w", newline="") as f:
        w = csv.writer(f, delimiter="\t")
        w.writerow(["design", "read_ok", "connections", "routed", "largest_fixed", "seconds", "total_length_mm",
                    "vias", "valid", "error"])
        for d in designs:
            r = rows[d]
            stats = r.get("statistics", {})
            read_ok = "total" in r
            violations = r.get("violations")
            w.writerow([os.path.relpath(d, args.corpus), int(read_ok), r.get("total", ""), r.get("routed", ""),
                        r.get("largest_fixed", ""), f"{r['seconds']:.2f}",
                        f"{stats.get('total_length', 0):.2f}" if r.get("complete") else "",
                        stats.get("num_vias", "") if r.get("complete") else "",
                        "" if violations is None else int(not violations), (r.get("error") or "")[:200]])

    # Summary.
    read = [d for d in designs if "total" in rows[d]]
    complete = [d for d in designs if rows[d].get("complete")]
    timeouts = [d for d in designs if "time limit" in (rows[d].get("error") or "")]
    print(f"\n{len(designs)} designs; {len(read)} read; {len(complete)} complete; {len(timeouts)} hit the time limit")
    causes = {}
    for d in designs:
        e = rows[d].get("error")
        if e and d not in timeouts:
            key = e.split(":")[0][:80]
            causes[key] = causes.get(key, 0) + 1
    for k, v in sorted(causes.items(), key=lambda kv: -kv[1]):
        print(f"  {v:4d}  {k}")
    invalid = [d for d in complete if rows[d].get("violations")]
    print(f"completed sessions with violations: {len(invalid)}")

    index = os.path.join(args.corpus, "pcbench", "index.tsv")
    if os.path.exists(index):
        with open(index) as f:
            peers = {row["file"]: row for row in csv.DictReader(f, delimiter="\t")}
        ratios, vias, faster = [], [], 0
        for d in complete:
            rel = os.path.relpath(d, args.corpus)
            p = peers.get(rel)
            if not p or not p.get("human_len_mm"):
                continue
            ratios.append(rows[d]["statistics"]["total_length"] / float(p["human_len_mm"]))
            vias.append((rows[d]["statistics"]["num_vias"], int(p["human_vias"] or 0)))
            if p.get("fr23_s") and rows[d]["seconds"] < float(p["fr23_s"]):
                faster += 1
        if ratios:
            ratios.sort()
            print(f"pcbench boards completed with peer figures: {len(ratios)}; length / human length: median "
                  f"{ratios[len(ratios) // 2]:.2f}, min {ratios[0]:.2f}, max {ratios[-1]:.2f}; "
                  f"vias ours/human total {sum(v[0] for v in vias)}/{sum(v[1] for v in vias)}; "
                  f"faster than the peer 2.3.1 on {faster}")
    print(f"table: {args.out}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The session-check tier: routes the five built-in demonstration boards and a handful of small
real boards (two of them partly pre-routed) with `corvane route`, and judges every session with the shared checker
(../shared/tools/check-session), which shares no code with the router and agrees with KiCad's DRC.

Usage: bench/check_tier.py --binary PATH [--shared DIR] [--time-limit SECONDS]

Fails, listing the faults, when a board does not route to a complete session, when the checker
cannot read a session, or when a session written as complete has any clearance fault, outline
crossing, unconnected connection, copper in or near a keepout, or pre-routed copper lost or
repeated. Exits 77 (reported as skipped) when the shared folder, the
checker or shapely is absent.
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus_run  # noqa: E402  (beside this file)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = 77
DEMOS = ("digistump", "echo", "music", "ping", "differential")

# Small two-layer boards of the corpus's tier A, each of which the router completes in well under a
# second or a few seconds, picked so that together they put one kind of real-board geometry each
# before the checker. (Routed at selection time with a 20 s limit; several boards of tier A that
# route as quickly were left out as they add no geometry the others lack.)
CORPUS_BOARDS = (
    # 8 connections, 0.1 s. Oval pads (KiCad "path" pad shapes) of a pin header with wires between
    # them: a pad read as a circle leaves too little room beside its long sides.
    ("pcbench/ID-FIX_scanConnect.dsn", "oval pads"),
    # 18 connections, 0.2 s. Five of its parts sit on the back side: their pads are mirrored and
    # move to the opposite copper layer.
    ("pcbench/C-BISCUIT_crowbar.dsn", "parts on the back side"),
    # 10 connections, 0.1 s. A 34-point board outline with notches: copper must stay inside it,
    # not merely inside its bounding box.
    ("pcbench/nRF24breakoutBoard_nRF24-breakout.dsn", "non-rectangular outline"),
    # 18 connections, 0.3 s. A connector with a pin on no net next to routed wires: an unused pin is
    # still copper that other nets must clear.
    ("pcbench/I2CTempsensor_sensors.dsn", "unused pins"),
    # 11 connections, about 5 s, vias. A 32-point outline again, with a route that needs a longer
    # search; clean when chosen, so it guards what already works.
    ("pcbench/breakout-boards_swd-and-uart.dsn", "outline and a longer search"),
    # 10 connections, 0.1 s. Polygon pads (KiCad custom/trapezoid shapes), and mounting holes that
    # KiCad writes as keepouts of their images; clean when chosen.
    ("pcbench/kitspace_hum_temp_sensor.dsn", "polygon pads and holes"),
    # Boards with a third of their human routing put back, half of it locked: the session must carry
    # every unlocked wire and via back, repeat no locked one, and keep clear of the locked copper,
    # which joins pads the router then leaves alone.
    # 9 connections left, a few seconds.
    ("prerouted/I2CTempsensor_sensors.dsn", "pre-routed copper"),
    # 31 connections left, keepouts too, a few seconds.
    ("prerouted/1-Wire-Wing-pcb_1-Wire_Wing.dsn", "pre-routed copper and keepouts"),
)


def judge(name, design, r, checker):
    """Routes result r of design -> (ok, lines describing the board)."""
    head = (f"{name}: {r.get('routed', '-')}/{r.get('total', '-')} connections, "
            f"{r['seconds']:.1f} s, {r['peak_mb']:.0f} MB")
    if not r["complete"] or not r["session"]:
        return False, [f"{head}: FAIL did not route to a complete session: {r.get('error') or 'no session'}"]
    report = corpus_run.check(design, r["session"], checker)
    if "error" in report:
        return False, [f"{head}: FAIL the checker could not judge the session: {report['error']}"]
    own = corpus_run.own_wiring_report(design, report, checker)
    row = {"complete": 1, "session": "complete", "checked": 1, **corpus_run.checker_figures(report, own)}
    found = corpus_run.faults(row)
    if not found:
        return True, [f"{head}: clean"]
    return False, [f"{head}: FAIL " + "; ".join(found)] + [
        "    " + line for line in corpus_run.first_faults(report, limit=4)]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--shared", default=os.path.join(ROOT, "..", "shared"))
    ap.add_argument("--time-limit", type=float, default=60)
    args = ap.parse_args(argv)

    checker = os.path.join(args.shared, "tools", "check-session", "check_ses.py")
    if not os.path.exists(checker):
        print(f"skipped: no session checker at {checker}")
        return SKIP
    if subprocess.run([corpus_run.SYSTEM_PYTHON, "-c", "import shapely"], capture_output=True).returncode != 0:
        print(f"skipped: {corpus_run.SYSTEM_PYTHON} has no shapely (scripts/setup installs python3-shapely)")
        return SKIP
    corpus = os.path.join(args.shared, "corpus")
    boards = [(f"demo {d}", os.path.join(ROOT, "data", "demos", d + ".dsn"), d) for d in DEMOS]
    if os.path.isdir(corpus):
        boards += [(rel, os.path.join(corpus, rel), None) for rel, _ in CORPUS_BOARDS]
    else:
        print(f"no corpus at {corpus}: the demonstration boards only")

    extra = corpus_run.own_check_off(args.binary)
    passed, failed = 0, []
    with tempfile.TemporaryDirectory() as scratch:
        for name, design, demo in boards:
            if not os.path.exists(design):
                ok, lines = False, [f"{name}: FAIL the design {design} is missing"]
            else:
                session = os.path.join(scratch, os.path.basename(design) + ".ses")
                r = corpus_run.route(args.binary, design, session, args.time_limit, extra, demo=demo)
                ok, lines = judge(name, design, r, checker)
            print("\n".join(lines), flush=True)
            if ok:
                passed += 1
            else:
                failed.append(name)
    if failed:
        print("failing boards: " + ", ".join(failed))
    print(f"{passed} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

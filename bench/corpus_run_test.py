#!/usr/bin/env python3
"""Tests of the corpus scripts' own figures: the octilinear spanning-tree bound, which sessions the
headline counts, the per-group summary of a table read back from disk, and the child's peak memory."""
import io
import math
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus_run as cr  # noqa: E402


def row(**kw):
    """A table row as --from reads it back: every value a string."""
    base = {c: "" for c in cr.COLUMNS}
    base.update(design="pcbench/x.dsn", group="A", read_ok="1", connections="4", routed="4", complete="1",
                session="complete", checked="1", clean="1", unconnected="0", shorts="0", outline_wires="0",
                outline_vias="0", length_mm="12", mst_mm="10", vias="2", seconds="1", peak_mb="20")
    for k in cr.CLEARANCE_KINDS:
        base[k.replace("-", "_")] = "0"
    base.update({k: str(v) for k, v in kw.items()})
    return base


class SpanningTreeBound(unittest.TestCase):
    def test_octilinear_spanning_tree_lengths(self):
        r2 = math.sqrt(2)
        cases = [
            ([], 0.0),
            ([(5, 5)], 0.0),
            ([(1, 1), (1, 1)], 0.0),                       # one pad listed twice
            ([(0, 0), (1, 1)], r2),                        # a pure diagonal
            ([(0, 0), (3, 1)], 3 + (r2 - 1)),              # max + (sqrt2 - 1) * min
            ([(0, 0), (3, 4), (3, 0)], 7.0),               # the tree, not the path through the list order
            ([(0, 0), (10, 0), (5, 0), (5, 1)], 11.0),     # a star through the middle point
        ]
        for points, want in cases:
            with self.subTest(points=points):
                self.assertAlmostEqual(cr.mst_length(points), want)


class Headline(unittest.TestCase):
    def test_counts_only_sessions_written_as_complete_with_a_fault(self):
        rows = [
            row(design="clean"),
            row(design="pads", clean="0", wire_pad="2", shorts="1"),
            row(design="outline", clean="0", outline_vias="1"),
            row(design="open", clean="0", unconnected="3"),
            row(design="unread", checked="0", clean="", error="checker exit 2: unbalanced ')'"),
            # A partial session is incomplete by its own account: its faults are not the headline's.
            row(design="partial", complete="0", session="partial", clean="0", unconnected="5", wire_wire="4"),
            row(design="none", complete="0", session="", checked="0", clean=""),
        ]
        self.assertEqual(cr.faults(rows[0]), [])
        self.assertEqual(cr.faults(rows[1]), ["clearance wire-pad 2 (1 shorts)"])
        self.assertEqual(cr.faults(rows[2]), ["outline crossings: wires 0, vias 1"])
        self.assertEqual(cr.faults(rows[3]), ["unconnected 3"])
        self.assertEqual(cr.faults(rows[4]), ["not judged: checker exit 2: unbalanced ')'"])
        self.assertEqual(cr.faults(rows[5]), [])
        out = io.StringIO()
        self.assertEqual(cr.headline(rows, out), 4)
        self.assertIn("5 written as complete; 1 of them clean", out.getvalue())


class Summary(unittest.TestCase):
    def test_groups_from_a_table_read_back(self):
        rows = [row(design=f"pcbench/a{i}.dsn", seconds=str(i), peak_mb=str(10 * i), length_mm=str(10 + i))
                for i in range(1, 11)]
        rows[9].update(complete="0", session="partial", clean="0")  # a10: not complete
        rows.append(row(design="dac2020/d.dsn", group="dac2020", clean="0", wire_via="1"))
        index = {f"pcbench/a{i}.dsn": {"tier": "A", "human_len_mm": "20", "human_vias": "1", "fr23_s": "2",
                                       "fr23_unrouted": "0" if i <= 8 else "1", "fr23_viol": "1" if i == 1 else "0",
                                       "fr19_s": "", "fr19_unrouted": "", "fr19_viol": ""} for i in range(1, 11)}
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t.tsv")
            cr.write_table(path, rows)
            back = cr.read_table(path)
        out = io.StringIO()
        cr.summary(back, index, out)
        lines = {}  # the first line of each group: our own figures
        for ln in out.getvalue().splitlines():
            if ln.split():
                lines.setdefault(ln.split()[0], ln.split())
        # A: 10 boards, 9 complete, 9 clean, time median 5.5 and nearest-rank p90 9, memory max 100
        # and median 55, length/MST median of 1.1..1.9 = 1.5, 2 vias on each of 9 boards.
        self.assertEqual(lines["A"][:10], ["A", "10", "9", "9", "5.5", "9.0", "100", "55", "1.50", "18"])
        self.assertEqual(lines["dac2020"][1:4], ["1", "1", "0"])
        peer = [ln.split() for ln in out.getvalue().splitlines() if ln.startswith("A ") and "|" in ln][0]
        # The peer 2.3: 8 complete, 7 of them clean, 1 violation, 2 s; 1.9 has no figures.
        self.assertEqual(peer[2:8], ["|", "8", "7", "1", "2.0", "|"])
        human = [ln.split() for ln in out.getvalue().splitlines() if ln.startswith("A ")][-1]
        # 2 vias against the human 1 on each board: none at or below; length / MST 1.1..1.9.
        self.assertEqual(human, ["A", "9", "0.75", "18", "/", "9", "0", "0%", "1.50"])

    def test_the_polish_stage_against_the_run_before_it(self):
        # Boards 1..4: the stage took 1 s of runs of 3..6 s; 3 vias before it, 2 after; the last
        # board is not complete and counts for the time only.
        rows = [row(design=f"pcbench/a{i}.dsn", route_seconds=str(2 + i), polish_seconds="1", vias_before_polish="3",
                    polish_length_ratio=str(0.9 + 0.01 * i)) for i in range(1, 5)]
        rows[3].update(complete="0")
        out = io.StringIO()
        cr.polish_summary({"A": rows}, ["A"], out)
        line = out.getvalue().splitlines()[-1].split()
        # Shares 1/2, 1/3, 1/4, 1/5: median 0.29, max 0.50; 9 -> 6 vias on 3 boards, ratio median 0.92.
        self.assertEqual(line, ["A", "4", "1.00", "1.00", "0.29", "0.50", "9", "->", "6", "0.920"])


    def test_runs_without_a_time_limit_have_a_section_of_their_own(self):
        limited = [row(design=f"pcbench/a{i}.dsn", seconds="1") for i in range(1, 4)]
        free = [row(design=f"pcbench/a{i}.dsn", seconds=str(10 * i), time_limit="none") for i in range(1, 4)]
        free[1].update(complete="0", session="partial", clean="0")
        free[2].update(complete="0", session="", clean="", seconds="1800.5",
                       error="did not end by itself within 1800 s and was killed")
        out = io.StringIO()
        cr.summary(limited + free, {}, out)
        text = out.getvalue().splitlines()
        at = next(i for i, ln in enumerate(text) if ln.startswith("Without a time limit"))
        # A: 3 boards, 2 ended by themselves, 1 complete and clean, ending after 10 and 20 s.
        self.assertEqual(text[at + 2].split(), ["A", "3", "2", "1", "1", "15.0", "20.0", "20.0"])
        # The other sections describe the runs with a limit: 3 boards, all complete, 1 s.
        ours = [ln.split() for ln in text[:at] + text[at + 3:] if ln.startswith("A ")][0]
        self.assertEqual(ours[:5], ["A", "3", "3", "3", "1.0"])
        # Then each run, longest first: its time to the end, what it fixed and how it ended.
        each = [ln.split() for ln in text if ln.startswith("  A ")]
        self.assertEqual(each, [["A", "1800.5", "4/4", "killed", "a3.dsn"],
                                ["A", "20.0", "4/4", "incomplete", "a2.dsn"],
                                ["A", "10.0", "4/4", "complete", "clean", "a1.dsn"]])


class ChildRun(unittest.TestCase):
    def test_peak_memory_and_the_deadline(self):
        grow = "b = bytearray(64 * 1024 * 1024); b[::4096] = b'x' * len(b[::4096])"
        code, _, _, _, peak_mb = cr.run_child([sys.executable, "-c", grow], timeout=60)
        self.assertEqual(code, 0)
        self.assertGreaterEqual(peak_mb, 64)
        self.assertLess(peak_mb, 1000)
        # A small child is measured as itself, not as the interpreter that started it; its
        # processor time is its own work, not the time it waited.
        usage = {}
        code, _, _, seconds, peak_mb = cr.run_child(["sleep", "0.3"], timeout=60, usage_out=usage)
        self.assertEqual(code, 0)
        self.assertLess(peak_mb, 8)
        self.assertGreaterEqual(seconds, 0.3)
        self.assertLess(usage["cpu_seconds"], 0.1)
        busy = "import time\nt = time.process_time()\nwhile time.process_time() - t < 0.3: pass"
        cr.run_child([sys.executable, "-c", busy], timeout=60, usage_out=usage)
        self.assertGreaterEqual(usage["cpu_seconds"], 0.3)
        code, _, _, seconds, _ = cr.run_child([sys.executable, "-c", "import time; time.sleep(30)"], timeout=0.5)
        self.assertIsNone(code)
        self.assertLess(seconds, 10)

    def test_the_deadline_kills_what_a_wrapper_started(self):
        # A wrapper that starts the real work and waits for it: the kill reaches both.
        with tempfile.TemporaryDirectory() as d:
            pid_file = os.path.join(d, "pid")
            wrapper = f"sleep 30 & echo $! > {pid_file}; wait"
            code, _, _, _, _ = cr.run_child(["sh", "-c", wrapper], timeout=0.5)
            self.assertIsNone(code)
            with open(pid_file) as f:
                worker = int(f.read())
        for _ in range(100):  # the worker is reaped by init once killed
            try:
                os.kill(worker, 0)
            except ProcessLookupError:
                break
            with open(f"/proc/{worker}/stat") as f:
                if f.read().split(")")[-1].split()[0] == "Z":
                    break
            time.sleep(0.05)
        else:
            self.fail(f"the wrapper's child {worker} still runs")


if __name__ == "__main__":
    unittest.main()

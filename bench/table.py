"""Medians of bench/run.sh's results as one table, with the ratios the goals are stated in."""
import statistics
import sys
from collections import defaultdict

results, rounds = sys.argv[1], sys.argv[2]
values = defaultdict(list)
for line in open(results):
    bench, metric, side, value = line.split()
    values[(bench, metric, side)].append(float(value))
med = {k: statistics.median(v) for k, v in values.items()}

def m(bench, metric, side):
    return med.get((bench, metric, side), float("nan"))

rows = [
    # benchmark, metric, app, competitor, ratio, goal
    ("upload 1 GiB", "throughput MB/s", m("upload", "MB/s", "app"), m("upload", "MB/s", "curl"), "app/curl", ">= 0.8"),
    ("upload 1 GiB", "CPU s per GiB", m("upload", "cpu_s/GiB", "app"), m("upload", "cpu_s/GiB", "curl"), "app/curl", "<= 2"),
    ("upload 1 GiB", "peak RSS above idle MiB (curl: whole RSS)", m("upload", "peak_above_idle_MiB", "app"),
     m("upload", "peak_rss_MiB", "curl"), None, "app <= 32"),
    ("download 256 MiB", "throughput MB/s", m("download", "MB/s", "app"), m("download", "MB/s", "curl"), "app/curl", ">= 1.0"),
    ("download 256 MiB", "peak RSS above idle MiB (curl: whole RSS)", m("download", "peak_above_idle_MiB", "app"),
     m("download", "peak_rss_MiB", "curl"), None, "app <= 32"),
    ("start-up", "first frame ms (vs minimal window)", m("startup", "first_frame_ms", "app"),
     m("startup", "first_frame_ms", "minimal"), "app/minimal", "<= 1.25"),
    ("start-up", "peak RSS MiB (vs minimal window)", m("startup", "peak_rss_MiB", "app"),
     m("startup", "peak_rss_MiB", "minimal"), "app/minimal", "<= 1.2"),
    ("invoices 20,000", "ms: parse+map (vs bare parse)", m("invoices", "ms_for_20000", "parse_and_map"),
     m("invoices", "ms_for_20000", "bare_parse"), "app/bare", "<= 1.5"),
]
print(f"medians of {rounds} rounds (invoices: {len(values[('invoices', 'ms_for_20000', 'bare_parse')])})")
header = ("benchmark", "metric", "app", "competitor", "ratio", "goal")
lines = []
for bench, metric, app, other, ratio, goal in rows:
    r = f"{app / other:.2f}" if ratio else "-"
    lines.append((bench, metric, f"{app:.1f}", f"{other:.1f}", r, goal))
widths = [max(len(str(x[i])) for x in [header] + lines) for i in range(6)]
for row in [header, tuple("-" * w for w in widths)] + lines:
    print("| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |")

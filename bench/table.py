"""Medians of bench/run.sh's results as one table, with the ratios the goals are stated in."""
import os
import statistics
import sys
from collections import defaultdict

results, rounds = sys.argv[1], sys.argv[2]
values = defaultdict(list)
for line in open(results):
    bench, metric, side, value = line.split()
    values[(bench, metric, side)].append(float(value))


class Median(float):
    """A median that knows of how many values it is."""

    def __new__(cls, values):
        out = super().__new__(cls, statistics.median(values) if values else float("nan"))
        out.count = len(values)
        return out


NAN = float("nan")


def m(bench, metric, side):
    return Median(values.get((bench, metric, side), []))

LARGE = f"catalogue, {os.environ.get('LARGE_PAGES', '200')} pictures"
XML = f"invoice XML, {int(os.environ.get('XML_BYTES', 8 << 20)) / 1048576:g} MiB"
rows = [
    # benchmark, metric, app, competitor, ratio, goal
    ("upload 1 GiB", "throughput MB/s", m("upload", "MB/s", "app"), m("upload", "MB/s", "curl"), "app/curl", ">= 0.8"),
    ("upload 1 GiB", "CPU s per GiB", m("upload", "cpu_s/GiB", "app"), m("upload", "cpu_s/GiB", "curl"), "app/curl", "<= 2"),
    ("upload 1 GiB", "peak RSS above idle MiB (curl: whole RSS)", m("upload", "peak_above_idle_MiB", "app"),
     m("upload", "peak_rss_MiB", "curl"), None, "app <= 32"),
    ("download 256 MiB", "throughput MB/s", m("download", "MB/s", "app"), m("download", "MB/s", "curl"), "app/curl", ">= 1.0"),
    ("download 256 MiB", "peak RSS above idle MiB (curl: whole RSS)", m("download", "peak_above_idle_MiB", "app"),
     m("download", "peak_rss_MiB", "curl"), None, "app <= 32"),
    ("download onto the same file system", "bytes written, % of the file", m("download_same_fs", "written_percent", "app"),
     NAN, None, "app <= 105"),
    ("Descargar todas, 400 x 1 MiB", "files per second, four at a time", m("bulk", "files/s", "app"),
     m("bulk", "files/s", "curl"), "app/curl", ">= 0.8"),
    ("Descargar todas, 400 x 1 MiB", "peak RSS above idle MiB (curl: whole RSS)", m("bulk", "peak_above_idle_MiB", "app"),
     m("bulk", "peak_rss_MiB", "curl"), None, "app <= 32"),
    ("json x200", "ms per request, one after another", m("json", "ms_per_request", "app"),
     m("json", "ms_per_request", "curl"), "app/curl", "-"),
    ("start-up", "first frame ms (vs minimal window)", m("startup", "first_frame_ms", "app"),
     m("startup", "first_frame_ms", "minimal"), "app/minimal", "<= 1.25"),
    ("start-up", "peak RSS MiB (vs minimal window)", m("startup", "peak_rss_MiB", "app"),
     m("startup", "peak_rss_MiB", "minimal"), "app/minimal", "<= 1.2"),
    ("start-up", "first frame ms (vs headless Chromium, pictures loaded)", m("startup", "first_frame_ms", "app"),
     m("startup", "first_frame_ms", "chromium"), "app/chromium", "-"),
    ("start-up", "peak RSS MiB (vs Chromium: PSS of all processes)", m("startup", "peak_rss_MiB", "app"),
     m("startup", "pss_MiB", "chromium"), "app/chromium", "-"),
    ("start-up", "RSS MiB summed over Chromium's processes", NAN, m("startup", "rss_sum_MiB", "chromium"), None, "-"),
    ("invoices 20,000", "ms: parse+map (vs bare parse)", m("invoices", "ms_for_20000", "parse_and_map"),
     m("invoices", "ms_for_20000", "bare_parse"), "app/bare", "<= 1.5"),
    ("invoices page", "ms from last byte sent to first rows drawn", m("invoices_page", "first_rows_ms", "app"),
     NAN, None, "-"),
    ("invoices page", "longest event-loop stall ms", m("invoices_page", "longest_stall_ms", "app"), NAN, None,
     "app <= 100"),
    ("flyers 5,000", "page requests (server count)", m("flyers", "page_requests", "app"), NAN, None, "== 501"),
    ("flyers 5,000", "flyers shown at the end", m("flyers", "shown", "app"), NAN, None, "== 5000"),
    ("flyers 5,000", "longest frame ms while scrolling (vs plain grid)", m("flyers", "longest_frame_ms", "app"),
     m("flyers", "longest_frame_ms", "minimal"), "app/minimal", "app <= 50"),
    ("flyers 5,000", "peak RSS above first page MiB (vs plain grid)", m("flyers", "peak_above_first_MiB", "app"),
     m("flyers", "peak_above_first_MiB", "minimal"), None, "app <= 64"),
    ("viewer, 40-page PDF", "ms from Ver to first page drawn (vs curl + pdftoppm)", m("viewer", "first_page_ms", "app"),
     m("viewer", "first_page_ms", "curl_pdftoppm"), "app/curl+pdftoppm", "<= 1.5"),
    ("viewer, 40-page PDF", "the same, pdftoppm writing a bare bitmap (no PNG)", m("viewer", "first_page_ms", "app"),
     m("viewer", "first_page_ms", "curl_pdftoppm_ppm"), "app/curl+pdftoppm", "-"),
    ("viewer, 40-page PDF", "curl download ms; pdftoppm first page ms (PNG)", m("viewer", "curl_ms", "curl"),
     m("viewer", "pdftoppm_ms", "pdftoppm"), None, "-"),
    ("viewer, 40-page PDF", "peak RSS above the list MiB, 40 pages viewed", m("viewer", "peak_above_list_MiB", "app"),
     NAN, None, "app <= 128"),
    ("viewer, 40-page PDF", "s to page through 39 pages, each drawn", m("viewer", "paging_s", "app"), NAN, None, "-"),
    (LARGE, "first page drawn (1) or refused (0)", m("large_pdf", "opened", "app"), NAN, None, "== 1"),
    (LARGE, "ms from Ver to first page drawn (vs curl + pdftoppm)", m("large_pdf", "first_page_ms", "app"),
     m("large_pdf", "first_page_ms", "curl_pdftoppm"), "app/curl+pdftoppm", "<= 1.5"),
    (LARGE, "curl download ms; pdftoppm first page ms (PNG)", m("large_pdf", "curl_ms", "curl"),
     m("large_pdf", "pdftoppm_ms", "pdftoppm"), None, "-"),
    (LARGE, "ms from Ver to first page drawn or document refused", m("large_pdf", "outcome_ms", "app"), NAN, None, "-"),
    (LARGE, "longest window frame ms, from Ver to that", m("large_pdf", "opening_longest_frame_ms", "app"), NAN, None, "-"),
    (LARGE, "longest window frame ms while paging to the end (PgDown)", m("large_pdf", "paging_longest_frame_ms", "app"),
     NAN, None, "app <= 50"),
    (LARGE, "% of pages reached with PgDown", m("large_pdf", "pages_shown_percent", "app"), NAN, None, "== 100"),
    (LARGE, "s to page to the end, each page drawn", m("large_pdf", "paging_s", "app"), NAN, None, "-"),
    (LARGE, "peak RSS above the list MiB", m("large_pdf", "peak_above_list_MiB", "app"), NAN, None, "app <= 128"),
    (LARGE, "peak RSS MiB of the largest helper process", m("large_pdf", "helper_peak_MiB", "app"), NAN, None,
     "app <= 256"),
    (LARGE, "largest RSS MiB of the helper processes together", m("large_pdf", "helpers_together_MiB", "app"), NAN,
     None, "-"),
    ("long shading, 1 page", "longest window frame ms, from Ver until drawn or not", m("shading", "longest_frame_ms", "app"),
     NAN, None, "app <= 50"),
    ("long shading, 1 page", "page drawn (1) or not (0)", m("shading", "drawn", "app"), NAN, None, "-"),
    ("long shading, 1 page", "ms from Ver until drawn or not", m("shading", "outcome_ms", "app"), NAN, None, "-"),
    ("long shading, 1 page", "ms from Escape while drawing to the list on top", m("shading", "escape_ms", "app"), NAN,
     None, "-"),
    ("long shading, 1 page", "longest window frame ms in the second after that Escape",
     m("shading", "escape_longest_frame_ms", "app"), NAN, None, "-"),
] + [
    row
    for shape, shown in (("lines", "lines"), ("one_line", "one line"))
    for row in (
        (f"{XML}, {shown}", "text shown (1) or window held past the limit (0)", m(f"invoice_xml_{shape}", "shown", "app"),
         NAN, None, "== 1"),
        (f"{XML}, {shown}", "ms from the file whole in the cache to the text's first frame",
         m(f"invoice_xml_{shape}", "first_text_frame_ms", "app"), NAN, None, "app <= 100"),
        (f"{XML}, {shown}", "ms from Ver XML to the text's first frame", m(f"invoice_xml_{shape}", "from_click_ms", "app"),
         NAN, None, "-"),
        (f"{XML}, {shown}", "ms from Ver XML to the file whole in the cache", m(f"invoice_xml_{shape}", "arrival_ms", "app"),
         NAN, None, "-"),
        (f"{XML}, {shown}", "longest window frame ms, Ver XML to 300 ms after the text",
         m(f"invoice_xml_{shape}", "longest_frame_ms", "app"), NAN, None, "-"),
    )
] + [
    ("leaks", "RSS growth MiB, sign-in/out cycles 100 to last", m("leaks", "signin_growth_MiB", "app"), NAN, None,
     "<= 5"),
    ("leaks", "RSS growth MiB, sheets searches 100 to last", m("leaks", "sheets_growth_MiB", "app"), NAN, None,
     "<= 5"),
]
print(f"medians of {rounds} rounds (invoices: {len(values[('invoices', 'ms_for_20000', 'bare_parse')])}, "
      f"flyers: {len(values[('flyers', 'longest_frame_ms', 'app')])})")
header = ("benchmark", "metric", "app", "competitor", "ratio", "goal")
lines = []
for bench, metric, app, other, ratio, goal in rows:
    if app != app and other != other:  # a row left out of this run (ROWS)
        continue
    r = f"{app / other:.2f}" if ratio and app == app and other == other else "-"
    # A figure that only some rounds reached (a document refused in the others) says so.
    if isinstance(app, Median) and 0 < app.count < int(rounds):
        metric += f" ({app.count} of {rounds} rounds)"
    shown = lambda v: "-" if v != v else f"{v:.1f}"
    lines.append((bench, metric, shown(app), shown(other), r, goal))
widths = [max(len(str(x[i])) for x in [header] + lines) for i in range(6)]
for row in [header, tuple("-" * w for w in widths)] + lines:
    print("| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |")

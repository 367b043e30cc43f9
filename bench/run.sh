#!/usr/bin/env bash
# Runs every benchmark, each alternating with its competitor, and prints one table of medians.
#   bash bench/run.sh    (BUILD_DIR=build by default, ROUNDS=5, FLYER_ROUNDS=ROUNDS, CYCLES=1000)
#   ROWS="viewer flyers" bash bench/run.sh    only those rows (names below, in ALL_ROWS)
#   LARGE_PAGES=200 DOCUMENT_TIMEOUT_S=120    the heavy documents' rows (large_pdf shading invoice_xml)
# Needs: curl, /usr/bin/time, xvfb-run and dbus-run-session (for the window), python3, and
# chromium (installed through scripts/install-deps.sh --bench when missing).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD_DIR="${BUILD_DIR:-$HERE/../build}"
ROUNDS="${ROUNDS:-5}"
UPLOAD_MIB="${UPLOAD_MIB:-1024}"
DOWNLOAD_MIB="${DOWNLOAD_MIB:-256}"
CYCLES="${CYCLES:-1000}"
FLYER_ROUNDS="${FLYER_ROUNDS:-$ROUNDS}"  # a scroll to the end takes minutes under software rendering
FLYERS="${FLYERS:-5000}"
SCROLL_STEP="${SCROLL_STEP:-200}"
JSON_REQUESTS="${JSON_REQUESTS:-200}"
BULK_FILES="${BULK_FILES:-400}"
VIEWER_MODEL="${VIEWER_MODEL:-CATALOGO}"
LARGE_PAGES="${LARGE_PAGES:-200}"             # pages of the picture catalogue (large_pdf)
DOCUMENT_TIMEOUT_S="${DOCUMENT_TIMEOUT_S:-120}"  # the longest a heavy document's step is waited for
XML_BYTES="${XML_BYTES:-8388608}"            # the invoice XML (invoice_xml): the viewer's largest text
ALL_ROWS="upload download bulk json startup flyers invoices_page viewer large_pdf shading invoice_xml leaks invoices"
ROWS="${ROWS:-$ALL_ROWS}"
for row in $ROWS; do
  [[ " $ALL_ROWS " == *" $row "* ]] || { echo "no row $row; rows: $ALL_ROWS" >&2; exit 2; }
done
want() { [[ " $ROWS " == *" $1 "* ]]; }

# Start-up needs a display: the whole run goes under one virtual X server and D-Bus session.
if [ -z "${DISPLAY:-}" ] && [ -z "${BENCH_UNDER_XVFB:-}" ]; then
  BENCH_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash "$0" "$@"
fi

# Chromium is only the start-up row's yardstick.
if { want startup && ! command -v chromium > /dev/null; } || ! command -v curl > /dev/null || [ ! -x /usr/bin/time ] \
  || ! command -v pdftoppm > /dev/null; then
  bash "$HERE/../scripts/install-deps.sh" --bench >&2
fi
if [ -z "${SKIP_BUILD:-}" ]; then
  # The test command leaves the benchmarks out; they are switched on in this build folder.
  cmake -S "$HERE/.." -B "$BUILD_DIR" -DTEZO_BUILD_BENCH=ON > /dev/null
  ninja -C "$BUILD_DIR" -j2 tezo-pdf-worker bench_loopback_server bench_launch bench_transfer bench_invoices \
    bench_startup_app bench_minimal_window bench_screens bench_minimal_flyers bench_heavy_documents >&2
fi
# The bench programs are not beside the client; the viewer's PDF worker is named for them.
export TEZO_PDF_WORKER="${TEZO_PDF_WORKER:-$BUILD_DIR/src/tezo-pdf-worker}"
bin() {
  for d in "$BUILD_DIR/bench" "$BUILD_DIR"; do
    [ -x "$d/$1" ] && { echo "$d/$1"; return; }
  done
  echo "bench program $1 not built in $BUILD_DIR" >&2; exit 1
}

WORK="$(mktemp -d /tmp/tezo-bench.XXXXXX)"
SERVER_PID=""
cleanup() { [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT
RESULTS="$WORK/results"
: > "$RESULTS"
# benchmark metric side value; each value is also logged, so one odd round can be told apart
record() { echo "$1 $2 $3 $4" >> "$RESULTS"; echo "value: $1 $2 $3 $4" >&2; }
kv() { grep "^$1=" "$2" | cut -d= -f2; }
# bench_screens for the heavy documents' rows, with an empty cache, its figures in $WORK/o. A
# program that printed all its figures (ok=1) and then ended badly is told of, not fatal: a client
# can crash on its way out with a drawing still under way, after the measuring is done.
heavy_screens() {
  local rc=0
  rm -rf "$WORK/viewer-cache"
  XDG_CACHE_HOME="$WORK/viewer-cache" XDG_CONFIG_HOME="$WORK/config" "$(bin bench_screens)" "$@" > "$WORK/o" || rc=$?
  rm -rf "$WORK/viewer-cache"
  if [ "$rc" != 0 ] && [ "$(kv ok "$WORK/o" || true)" = 1 ]; then
    echo "warning: bench_screens $1 ended with status $rc after printing its figures" >&2
    rc=0
  fi
  return "$rc"
}
# A value the program may leave out (a figure of a step that was not reached), recorded when given.
record_kv() { if grep -q "^$3=" "$4"; then record "$1" "$2" app "$(kv "$3" "$4")"; fi; }

mkdir -p "$WORK/srv" "$WORK/dl-app" "$WORK/dl-curl" "$WORK/page" "$WORK/viewer-curl"
want upload && truncate -s "${UPLOAD_MIB}M" "$WORK/grande.zip"
want download && head -c "${DOWNLOAD_MIB}M" /dev/urandom > "$WORK/srv/big.bin"
# A month of invoices: BULK_FILES files of 1 MiB, each its own bytes.
mkdir -p "$WORK/bulk-app" "$WORK/bulk-curl"
if want bulk; then
    for i in $(seq 0 $((BULK_FILES - 1))); do head -c 1M /dev/urandom > "$WORK/srv/$(printf 'bulk-%03d.bin' "$i")"; done
fi
# The heavy sheets, served from the root under their names: GRANDE-0.pdf, a catalogue of
# LARGE_PAGES pages of 2000x2600 JPEG pictures, and SOMBRA-0.pdf, one page of a long shading.
if want large_pdf || want shading; then
  "$(bin bench_heavy_documents)" "$WORK/srv" "$LARGE_PAGES" >&2
fi
cp "$HERE/browser/login.html" "$HERE/../assets/images/fondo_login.png" "$HERE/../assets/images/tezo.png" "$WORK/page/"
# Files written here reach the disk about 30 s later, in the middle of whatever runs then: a
# flyer scroll measured during the write-back of 512 MiB had frames of 49 ms instead of 30.
# Written files are flushed now, and downloaded copies deleted once compared.
sync
# Flyer previews are a 400x540 picture of our own, in 97 variants so each row's differs.
BENCH_LOG_PAGES=1 "$(bin bench_loopback_server)" --root "$WORK/srv" --preview "$HERE/../assets/images/promo.png" \
  --flyers "$FLYERS" --xml-bytes "$XML_BYTES" > "$WORK/url" 2>> "$WORK/server.log" &
SERVER_PID=$!
for _ in $(seq 50); do [ -s "$WORK/url" ] && break; sleep 0.1; done
URL="$(head -1 "$WORK/url")"
UP_BYTES=$((UPLOAD_MIB * 1048576)); DOWN_BYTES=$((DOWNLOAD_MIB * 1048576))

for r in $(seq "$ROUNDS"); do
  echo "round $r/$ROUNDS" >&2
  if want upload; then
    # Upload: choose-a-zip path against curl -F. Each side reads the file once beforehand: the
    # first reader after the page cache was emptied would otherwise pay for filling it.
    cat "$WORK/grande.zip" > /dev/null
    "$(bin bench_transfer)" upload "$URL" "$WORK/grande.zip" > "$WORK/o"
    [ "$(kv ok "$WORK/o")" = 1 ] || { echo "app upload failed" >&2; exit 1; }
    record upload MB/s app "$(python3 -c "print($UP_BYTES/1e6/$(kv wall_s "$WORK/o"))")"
    record upload cpu_s/GiB app "$(python3 -c "print($(kv cpu_s "$WORK/o")*1073741824/$UP_BYTES)")"
    record upload peak_above_idle_MiB app "$(python3 -c "print(($(kv peak_kib "$WORK/o")-$(kv idle_rss_kib "$WORK/o"))/1024)")"
    cat "$WORK/grande.zip" > /dev/null
    /usr/bin/time -f "%e %U %S %M" -o "$WORK/t" curl -sS -o "$WORK/curl-answer" -F "files=@$WORK/grande.zip" "${URL}upload"
    grep -q "\"bytes\":$UP_BYTES" "$WORK/curl-answer" || { echo "curl upload incomplete" >&2; exit 1; }
    read -r e u s m < "$WORK/t"
    record upload MB/s curl "$(python3 -c "print($UP_BYTES/1e6/$e)")"
    record upload cpu_s/GiB curl "$(python3 -c "print(($u+$s)*1073741824/$UP_BYTES)")"
    record upload peak_rss_MiB curl "$(python3 -c "print($m/1024)")"
  fi

  if want download; then
    # Download: the application's download-to-folder path against curl -o.
    # The download waits in the cache folder, here on the chosen folder's file system: it is
    # moved there, so the file is written once (bytes written, goal <= 105 % of its size).
    XDG_CACHE_HOME="$WORK/cache" "$(bin bench_transfer)" download "$URL" big.bin "$WORK/dl-app" > "$WORK/o"
    cmp -s "$WORK/srv/big.bin" "$WORK/dl-app/big.bin" || { echo "app download differs" >&2; exit 1; }
    rm -f "$WORK/dl-app/big.bin"
    record download MB/s app "$(python3 -c "print($DOWN_BYTES/1e6/$(kv wall_s "$WORK/o"))")"
    record download peak_above_idle_MiB app "$(python3 -c "print(($(kv peak_kib "$WORK/o")-$(kv idle_rss_kib "$WORK/o"))/1024)")"
    record download_same_fs written_percent app "$(python3 -c "print(100*$(kv written_bytes "$WORK/o")/$DOWN_BYTES)")"
    /usr/bin/time -f "%e %U %S %M" -o "$WORK/t" curl -sS -o "$WORK/dl-curl/big.bin" "${URL}files/big.bin"
    cmp -s "$WORK/srv/big.bin" "$WORK/dl-curl/big.bin" || { echo "curl download differs" >&2; exit 1; }
    rm -f "$WORK/dl-curl/big.bin"
    read -r e u s m < "$WORK/t"
    record download MB/s curl "$(python3 -c "print($DOWN_BYTES/1e6/$e)")"
    record download peak_rss_MiB curl "$(python3 -c "print($m/1024)")"
  fi

  if want bulk; then
    # "Descargar todas": BULK_FILES files into one folder, four at a time, against curl fetching the
    # same URLs four at a time.
    "$(bin bench_transfer)" bulk "$URL" "$BULK_FILES" "$WORK/bulk-app" > "$WORK/o"
    [ "$(kv ok "$WORK/o")" = 1 ] || { echo "app bulk download failed" >&2; exit 1; }
    for f in "$WORK"/bulk-app/*; do cmp -s "$f" "$WORK/srv/$(basename "$f")" || { echo "app bulk file differs: $f" >&2; exit 1; }; done
    [ "$(ls "$WORK/bulk-app" | wc -l)" = "$BULK_FILES" ] || { echo "app bulk download incomplete" >&2; exit 1; }
    rm -f "$WORK"/bulk-app/*
    record bulk files/s app "$(python3 -c "print($BULK_FILES/$(kv wall_s "$WORK/o"))")"
    record bulk peak_above_idle_MiB app "$(python3 -c "print(($(kv peak_kib "$WORK/o")-$(kv idle_rss_kib "$WORK/o"))/1024)")"
    args=(); for i in $(seq 0 $((BULK_FILES - 1))); do n="$(printf 'bulk-%03d.bin' "$i")"; args+=(-o "$n" "${URL}files/$n"); done
    /usr/bin/time -f "%e %U %S %M" -o "$WORK/t" curl -sS --parallel --parallel-max 4 -H "Authorization: Bearer tok" \
      --output-dir "$WORK/bulk-curl" "${args[@]}"
    [ "$(ls "$WORK/bulk-curl" | wc -l)" = "$BULK_FILES" ] || { echo "curl bulk download incomplete" >&2; exit 1; }
    rm -f "$WORK"/bulk-curl/*
    read -r e u s m < "$WORK/t"
    record bulk files/s curl "$(python3 -c "print($BULK_FILES/$e)")"
    record bulk peak_rss_MiB curl "$(python3 -c "print($m/1024)")"
  fi

  if want json; then
    # Small JSON answers one after another (a list page reopened): the shared transport's reused
    # connection against one curl run that reuses its connection for the same URLs.
    "$(bin bench_transfer)" json "$URL" "$JSON_REQUESTS" > "$WORK/o"
    [ "$(kv ok "$WORK/o")" = 1 ] || { echo "app json requests failed" >&2; exit 1; }
    record json ms_per_request app "$(python3 -c "print($(kv wall_s "$WORK/o")*1000/$JSON_REQUESTS)")"
    urls=(); for _ in $(seq "$JSON_REQUESTS"); do urls+=(-o /dev/null "${URL}users/get_all_users_portal"); done
    curl -sS -H "Authorization: Bearer tok" -w "%{time_total}\n" "${urls[@]}" > "$WORK/t"
    [ "$(wc -l < "$WORK/t")" = "$JSON_REQUESTS" ] || { echo "curl json requests incomplete" >&2; exit 1; }
    record json ms_per_request curl "$(python3 -c "import sys; print(sum(float(l) for l in open('$WORK/t'))*1000/$JSON_REQUESTS)")"
  fi

  if want startup; then
    # Start-up: first frame of the login page against a minimal window in the same style.
    XDG_CONFIG_HOME="$WORK/config" "$(bin bench_launch)" "$(bin bench_startup_app)" > "$WORK/o"
    record startup first_frame_ms app "$(kv first_frame_ms "$WORK/o")"
    record startup peak_rss_MiB app "$(python3 -c "print($(kv peak_kib "$WORK/o")/1024)")"
    "$(bin bench_launch)" "$(bin bench_minimal_window)" > "$WORK/o"
    record startup first_frame_ms minimal "$(kv first_frame_ms "$WORK/o")"
    record startup peak_rss_MiB minimal "$(python3 -c "print($(kv peak_kib "$WORK/o")/1024)")"
    # What a user would otherwise open: the same login page as static HTML in headless Chromium.
    python3 "$HERE/browser/chromium_login.py" "$WORK/page/login.html" > "$WORK/o"
    [ "$(kv ok "$WORK/o")" = 1 ] || { echo "chromium showed no page" >&2; cat "$WORK/o" >&2; exit 1; }
    record startup first_frame_ms chromium "$(kv loaded_frame_ms "$WORK/o")"
    record startup pss_MiB chromium "$(python3 -c "print($(kv pss_kib "$WORK/o")/1024)")"
    record startup rss_sum_MiB chromium "$(python3 -c "print($(kv rss_kib "$WORK/o")/1024)")"
  fi

  # Flyers: the grid scrolled top to end, pages counted by the server; the same grid and cards
  # over every flyer at once as the yardstick.
  if want flyers && [ "$r" -le "$FLYER_ROUNDS" ]; then
    curl -fsS -X POST -d "" "${URL}stats/reset" > /dev/null
    XDG_CONFIG_HOME="$WORK/config" "$(bin bench_screens)" flyers "$URL" "$SCROLL_STEP" > "$WORK/o"
    [ "$(kv ok "$WORK/o")" = 1 ] || { echo "app flyers scroll failed" >&2; cat "$WORK/o" >&2; exit 1; }
    pages="$(curl -sS "${URL}stats" | grep '^flyer_pages=' | cut -d= -f2)"
    record flyers page_requests app "$pages"
    # Which page was asked more than once, when the count is off.
    [ "$pages" = $((FLYERS / 10 + 1)) ] || grep '^flyers ' "$WORK/server.log" | awk '{print $2}' | sort | uniq -d >&2
    : > "$WORK/server.log"
    record flyers shown app "$(kv flyers "$WORK/o")"
    record flyers longest_frame_ms app "$(kv longest_frame_ms "$WORK/o")"
    record flyers peak_above_first_MiB app "$(python3 -c "print(($(kv peak_kib "$WORK/o")-$(kv first_page_rss_kib "$WORK/o"))/1024)")"
    "$(bin bench_minimal_flyers)" "$URL" "$FLYERS" "$SCROLL_STEP" > "$WORK/o"
    [ "$(kv ok "$WORK/o")" = 1 ] || { echo "minimal flyers scroll failed" >&2; exit 1; }
    record flyers longest_frame_ms minimal "$(kv longest_frame_ms "$WORK/o")"
    record flyers peak_above_first_MiB minimal "$(python3 -c "print(($(kv peak_kib "$WORK/o")-$(kv first_page_rss_kib "$WORK/o"))/1024)")"
  fi

  if want invoices_page; then
    # The invoices page on an answer of 20,000: from the last byte sent to the first frame with
    # rows, and the longest the event loop stood still in between.
    XDG_CONFIG_HOME="$WORK/config" "$(bin bench_screens)" invoices "$URL" > "$WORK/o"
    [ "$(kv ok "$WORK/o")" = 1 ] && [ "$(kv rows "$WORK/o")" = 20000 ] || { echo "invoices page failed" >&2; cat "$WORK/o" >&2; exit 1; }
    record invoices_page first_rows_ms app "$(kv first_rows_ms "$WORK/o")"
    record invoices_page longest_stall_ms app "$(kv longest_stall_ms "$WORK/o")"
  fi

  if want viewer; then
    # The viewer: a 40-page sheet opened with Ver from the sheets page, from the click to its first
    # page drawn, then paged through to the end; against curl fetching the same URL and pdftoppm
    # drawing its first page. Each run starts with an empty cache.
    curl -fsS -X POST -d "" "${URL}stats/reset" > /dev/null
    rm -rf "$WORK/viewer-cache"
    XDG_CACHE_HOME="$WORK/viewer-cache" XDG_CONFIG_HOME="$WORK/config" "$(bin bench_screens)" viewer "$URL" "$VIEWER_MODEL" > "$WORK/o"
    [ "$(kv ok "$WORK/o")" = 1 ] && [ "$(kv pages "$WORK/o")" = 40 ] || { echo "viewer failed" >&2; cat "$WORK/o" >&2; exit 1; }
    downloads="$(curl -sS "${URL}stats" | grep '^sheet_downloads=' | cut -d= -f2)"
    [ "$downloads" = 1 ] || { echo "viewer fetched the sheet $downloads times" >&2; exit 1; }
    record viewer first_page_ms app "$(kv first_page_ms "$WORK/o")"
    record viewer peak_above_list_MiB app "$(python3 -c "print(($(kv peak_kib "$WORK/o")-$(kv rss_before_kib "$WORK/o"))/1024)")"
    record viewer paging_s app "$(kv paging_s "$WORK/o")"
    rm -f "$WORK"/viewer-curl/*
    doc="$WORK/viewer-curl/doc.pdf"
    got="$(curl -fsS -H "Authorization: Bearer tok-9" -w "%{time_total}" -o "$doc" "${URL}vendrales/get_ficha/${VIEWER_MODEL}-0.pdf")"
    t0="$(date +%s%N)"
    pdftoppm -r 96 -f 1 -l 1 -png "$doc" "$WORK/viewer-curl/page"
    t1="$(date +%s%N)"
    [ "$(pdfinfo "$doc" | awk '/^Pages:/ {print $2}')" = 40 ] && [ -s "$(ls "$WORK"/viewer-curl/page-*.png | head -1)" ] \
      || { echo "curl + pdftoppm drew nothing" >&2; exit 1; }
    record viewer curl_ms curl "$(python3 -c "print($got*1000)")"
    record viewer pdftoppm_ms pdftoppm "$(python3 -c "print(($t1-$t0)/1e6)")"
    record viewer first_page_ms curl_pdftoppm "$(python3 -c "print($got*1000+($t1-$t0)/1e6)")"
    # Most of pdftoppm's time above is the PNG's compression: the same page left as a bare bitmap.
    t0="$(date +%s%N)"
    pdftoppm -r 96 -f 1 -l 1 "$doc" "$WORK/viewer-curl/bitmap"
    t1="$(date +%s%N)"
    [ -s "$(ls "$WORK"/viewer-curl/bitmap-*.ppm | head -1)" ] || { echo "pdftoppm drew no bitmap" >&2; exit 1; }
    record viewer first_page_ms curl_pdftoppm_ppm "$(python3 -c "print($got*1000+($t1-$t0)/1e6)")"
  fi
  if want large_pdf; then
    # A catalogue of large pictures opened with Ver and paged to its end: first page against curl
    # and pdftoppm on the same file, the longest frame while paging, the client's memory above
    # the list and the memory of the processes it starts.
    curl -fsS -X POST -d "" "${URL}stats/reset" > /dev/null
    heavy_screens large "$URL" GRANDE "$DOCUMENT_TIMEOUT_S" && [ "$(kv ok "$WORK/o")" = 1 ] \
      || { echo "large PDF run failed" >&2; cat "$WORK/o" >&2; exit 1; }
    grep -E '^(outcome|pages|pages_shown|pages_not_drawn|helper_processes|.*_began_ms)=' "$WORK/o" | tr '\n' ' ' >&2; echo >&2
    downloads="$(curl -sS "${URL}stats" | grep '^sheet_downloads=' | cut -d= -f2)"
    [ "$downloads" = 1 ] || { echo "the viewer fetched the large PDF $downloads times" >&2; exit 1; }
    record large_pdf opened app "$(kv opened "$WORK/o")"
    record large_pdf outcome_ms app "$(kv outcome_ms "$WORK/o")"
    record_kv large_pdf first_page_ms first_page_ms "$WORK/o"
    record large_pdf opening_longest_frame_ms app "$(kv opening_longest_frame_ms "$WORK/o")"
    record_kv large_pdf paging_longest_frame_ms paging_longest_frame_ms "$WORK/o"
    record_kv large_pdf paging_s paging_s "$WORK/o"
    if [ "$(kv pages "$WORK/o")" -gt 0 ]; then
      record large_pdf pages_shown_percent app "$(python3 -c "print(100*$(kv pages_shown "$WORK/o")/$(kv pages "$WORK/o"))")"
    fi
    record large_pdf peak_above_list_MiB app "$(python3 -c "print(($(kv peak_kib "$WORK/o")-$(kv rss_before_kib "$WORK/o"))/1024)")"
    record large_pdf helper_peak_MiB app "$(python3 -c "print($(kv helper_peak_kib "$WORK/o")/1024)")"
    record large_pdf helpers_together_MiB app "$(python3 -c "print($(kv helpers_together_kib "$WORK/o")/1024)")"
    rm -f "$WORK"/viewer-curl/*
    doc="$WORK/viewer-curl/doc.pdf"
    got="$(curl -fsS -H "Authorization: Bearer tok-9" -w "%{time_total}" -o "$doc" "${URL}vendrales/get_ficha/GRANDE-0.pdf")"
    t0="$(date +%s%N)"
    pdftoppm -r 96 -f 1 -l 1 -png "$doc" "$WORK/viewer-curl/page"
    t1="$(date +%s%N)"
    [ "$(pdfinfo "$doc" | awk '/^Pages:/ {print $2}')" = "$LARGE_PAGES" ] && [ -s "$(ls "$WORK"/viewer-curl/page-*.png | head -1)" ] \
      || { echo "curl + pdftoppm drew nothing of the large PDF" >&2; exit 1; }
    rm -f "$WORK"/viewer-curl/*
    record large_pdf curl_ms curl "$(python3 -c "print($got*1000)")"
    record large_pdf pdftoppm_ms pdftoppm "$(python3 -c "print(($t1-$t0)/1e6)")"
    record large_pdf first_page_ms curl_pdftoppm "$(python3 -c "print($got*1000+($t1-$t0)/1e6)")"
  fi

  if want shading; then
    # One page painted by a long shading, opened with Ver: the longest window frame until it is
    # drawn (or said not drawn); then opened again and left with Escape while it draws.
    heavy_screens slow-page "$URL" SOMBRA "$DOCUMENT_TIMEOUT_S" && [ "$(kv ok "$WORK/o")" = 1 ] \
      || { echo "shading run failed" >&2; cat "$WORK/o" >&2; exit 1; }
    grep -E '^(outcome|frames|escape_while|longest_began_ms)=' "$WORK/o" | tr '\n' ' ' >&2; echo >&2
    record shading longest_frame_ms app "$(kv longest_frame_ms "$WORK/o")"
    record shading drawn app "$(kv drawn "$WORK/o")"
    record shading outcome_ms app "$(kv outcome_ms "$WORK/o")"
    record shading escape_ms app "$(kv escape_ms "$WORK/o")"
    record shading escape_longest_frame_ms app "$(kv escape_longest_frame_ms "$WORK/o")"
  fi

  if want invoice_xml; then
    # An invoice's XML of 8 MiB opened with "Ver XML": from the moment the client's cache file
    # holds all of it to the first window frame that shows its text. The first row's XML has one
    # element a line, the second row's is all on one line; a window still held past
    # DOCUMENT_TIMEOUT_S counts as not shown.
    for shape in lines one_line; do
      row=0; [ "$shape" = one_line ] && row=1
      curl -fsS -X POST -d "" "${URL}stats/reset" > /dev/null
      rc=0
      heavy_screens xml "$URL" "$row" "$XML_BYTES" "$DOCUMENT_TIMEOUT_S" || rc=$?
      if [ "$rc" = 3 ] && [ "$(kv stuck "$WORK/o")" = 1 ]; then
        echo "invoice XML ($shape): the window was still held after $(kv stuck_s "$WORK/o") s" >&2
        record "invoice_xml_$shape" shown app 0
        record "invoice_xml_$shape" longest_frame_ms app "$(python3 -c "print($(kv stuck_s "$WORK/o")*1000)")"
        continue
      fi
      [ "$rc" = 0 ] && [ "$(kv ok "$WORK/o")" = 1 ] || { echo "invoice XML run failed" >&2; cat "$WORK/o" >&2; exit 1; }
      grep -E '^(longest_began_ms|sent_to_arrival_ms)=' "$WORK/o" | tr '\n' ' ' >&2; echo >&2
      record "invoice_xml_$shape" shown app 1
      record "invoice_xml_$shape" first_text_frame_ms app "$(kv first_text_frame_ms "$WORK/o")"
      record "invoice_xml_$shape" from_click_ms app "$(kv from_click_ms "$WORK/o")"
      record "invoice_xml_$shape" longest_frame_ms app "$(kv longest_frame_ms "$WORK/o")"
      record "invoice_xml_$shape" arrival_ms app "$(kv arrival_ms "$WORK/o")"
    done
  fi
done

if want leaks; then
  # Leaks: sign-in/sign-out cycles, then openings of the sheets page with a search; RSS after the
  # first 100 of each against after the last. Once, not per round: it is a trend, not a time.
  XDG_CONFIG_HOME="$WORK/config" "$(bin bench_screens)" cycles "$URL" "$CYCLES" "$CYCLES" > "$WORK/cycles"
  [ "$(kv ok "$WORK/cycles")" = 1 ] || { echo "leak cycles failed" >&2; cat "$WORK/cycles" >&2; exit 1; }
  cat "$WORK/cycles" >&2
  for what in signin sheets; do
    first="$(kv "${what}_rss_kib_100" "$WORK/cycles")"
    last="$(kv "${what}_rss_kib_$CYCLES" "$WORK/cycles")"
    record leaks "${what}_growth_MiB" app "$(python3 -c "print(($last-$first)/1024)")"
  done
fi

if want invoices; then
  # Invoices: 20,000 invoices, bare parse against parse and mapping, alternating in one process.
  "$(bin bench_invoices)" $((ROUNDS * 3)) 2>/dev/null | while read -r p m; do
    record invoices ms_for_20000 bare_parse "${p#parse_ms=}"
    record invoices ms_for_20000 parse_and_map "${m#map_ms=}"
  done
fi

LARGE_PAGES="$LARGE_PAGES" XML_BYTES="$XML_BYTES" python3 "$HERE/table.py" "$RESULTS" "$ROUNDS"

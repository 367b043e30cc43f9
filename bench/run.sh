#!/usr/bin/env bash
# Runs every benchmark, each alternating with its competitor, and prints one table of medians.
#   bash bench/run.sh                 (BUILD_DIR=build by default, ROUNDS=5)
# Needs: curl, /usr/bin/time, xvfb-run and dbus-run-session (for start-up), python3.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD_DIR="${BUILD_DIR:-$HERE/../build}"
ROUNDS="${ROUNDS:-5}"
UPLOAD_MIB="${UPLOAD_MIB:-1024}"
DOWNLOAD_MIB="${DOWNLOAD_MIB:-256}"

# Start-up needs a display: the whole run goes under one virtual X server and D-Bus session.
if [ -z "${DISPLAY:-}" ] && [ -z "${BENCH_UNDER_XVFB:-}" ]; then
  BENCH_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash "$0" "$@"
fi

if [ -z "${SKIP_BUILD:-}" ]; then
  ninja -C "$BUILD_DIR" -j2 bench_loopback_server bench_launch bench_transfer bench_invoices \
    bench_startup_app bench_minimal_window >&2
fi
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
record() { echo "$1 $2 $3 $4" >> "$RESULTS"; }  # benchmark metric side value
kv() { grep "^$1=" "$2" | cut -d= -f2; }

mkdir -p "$WORK/srv" "$WORK/dl-app" "$WORK/dl-curl"
truncate -s "${UPLOAD_MIB}M" "$WORK/grande.zip"
head -c "${DOWNLOAD_MIB}M" /dev/urandom > "$WORK/srv/big.bin"
"$(bin bench_loopback_server)" --root "$WORK/srv" > "$WORK/url" &
SERVER_PID=$!
for _ in $(seq 50); do [ -s "$WORK/url" ] && break; sleep 0.1; done
URL="$(head -1 "$WORK/url")"
UP_BYTES=$((UPLOAD_MIB * 1048576)); DOWN_BYTES=$((DOWNLOAD_MIB * 1048576))

for r in $(seq "$ROUNDS"); do
  echo "round $r/$ROUNDS" >&2
  # Upload: choose-a-zip path against curl -F.
  "$(bin bench_transfer)" upload "$URL" "$WORK/grande.zip" > "$WORK/o"
  [ "$(kv ok "$WORK/o")" = 1 ] || { echo "app upload failed" >&2; exit 1; }
  record upload MB/s app "$(python3 -c "print($UP_BYTES/1e6/$(kv wall_s "$WORK/o"))")"
  record upload cpu_s/GiB app "$(python3 -c "print($(kv cpu_s "$WORK/o")*1073741824/$UP_BYTES)")"
  record upload peak_above_idle_MiB app "$(python3 -c "print(($(kv peak_kib "$WORK/o")-$(kv idle_rss_kib "$WORK/o"))/1024)")"
  /usr/bin/time -f "%e %U %S %M" -o "$WORK/t" curl -sS -o "$WORK/curl-answer" -F "files=@$WORK/grande.zip" "${URL}upload"
  grep -q "\"bytes\":$UP_BYTES" "$WORK/curl-answer" || { echo "curl upload incomplete" >&2; exit 1; }
  read -r e u s m < "$WORK/t"
  record upload MB/s curl "$(python3 -c "print($UP_BYTES/1e6/$e)")"
  record upload cpu_s/GiB curl "$(python3 -c "print(($u+$s)*1073741824/$UP_BYTES)")"
  record upload peak_rss_MiB curl "$(python3 -c "print($m/1024)")"

  # Download: the application's download-to-folder path against curl -o.
  rm -f "$WORK/dl-app/big.bin" "$WORK/dl-curl/big.bin"
  "$(bin bench_transfer)" download "$URL" big.bin "$WORK/dl-app" > "$WORK/o"
  cmp -s "$WORK/srv/big.bin" "$WORK/dl-app/big.bin" || { echo "app download differs" >&2; exit 1; }
  record download MB/s app "$(python3 -c "print($DOWN_BYTES/1e6/$(kv wall_s "$WORK/o"))")"
  record download peak_above_idle_MiB app "$(python3 -c "print(($(kv peak_kib "$WORK/o")-$(kv idle_rss_kib "$WORK/o"))/1024)")"
  /usr/bin/time -f "%e %U %S %M" -o "$WORK/t" curl -sS -o "$WORK/dl-curl/big.bin" "${URL}files/big.bin"
  cmp -s "$WORK/srv/big.bin" "$WORK/dl-curl/big.bin" || { echo "curl download differs" >&2; exit 1; }
  read -r e u s m < "$WORK/t"
  record download MB/s curl "$(python3 -c "print($DOWN_BYTES/1e6/$e)")"
  record download peak_rss_MiB curl "$(python3 -c "print($m/1024)")"

  # Start-up: first frame of the login page against a minimal window in the same style.
  XDG_CONFIG_HOME="$WORK/config" "$(bin bench_launch)" "$(bin bench_startup_app)" > "$WORK/o"
  record startup first_frame_ms app "$(kv first_frame_ms "$WORK/o")"
  record startup peak_rss_MiB app "$(python3 -c "print($(kv peak_kib "$WORK/o")/1024)")"
  "$(bin bench_launch)" "$(bin bench_minimal_window)" > "$WORK/o"
  record startup first_frame_ms minimal "$(kv first_frame_ms "$WORK/o")"
  record startup peak_rss_MiB minimal "$(python3 -c "print($(kv peak_kib "$WORK/o")/1024)")"
done

# Invoices: 20,000 invoices, bare parse against parse and mapping, alternating in one process.
"$(bin bench_invoices)" $((ROUNDS * 3)) 2>/dev/null | while read -r p m; do
  record invoices ms_for_20000 bare_parse "${p#parse_ms=}"
  record invoices ms_for_20000 parse_and_map "${m#map_ms=}"
done

python3 "$HERE/table.py" "$RESULTS" "$ROUNDS"

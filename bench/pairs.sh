#!/bin/bash
# Download and start-up again, in more pairs than bench/run.sh makes, with the side that goes
# first alternating from pair to pair: the two goals whose medians swing most with the load.
# Uses what bench/run.sh built. PAIRS=8 download pairs, START_PAIRS=11 start-up pairs.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD_DIR="${BUILD_DIR:-$HERE/../build}"
PAIRS="${PAIRS:-8}" START_PAIRS="${START_PAIRS:-11}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash "$0" "$@"
fi
B="$BUILD_DIR/bench"
W="$(mktemp -d /tmp/tezo-pairs.XXXXXX)"
mkdir -p "$W/srv" "$W/dl-app" "$W/dl-curl" "$W/config"
head -c 256M /dev/urandom > "$W/srv/big.bin"
sync # written now, not during a measurement; downloaded copies are deleted once compared
"$B/bench_loopback_server" --root "$W/srv" --preview "$HERE/../assets/images/promo.png" --flyers 10 > "$W/url" 2>/dev/null &
SERVER=$!
trap 'kill $SERVER 2>/dev/null; rm -rf "$W"' EXIT
for _ in $(seq 50); do [ -s "$W/url" ] && break; sleep 0.1; done
URL="$(head -1 "$W/url")"
BYTES=$((256 * 1048576))
app() {
  # As in run.sh: the download waits on the chosen folder's file system, not in the user's cache.
  XDG_CACHE_HOME="$W/cache" "$B/bench_transfer" download "$URL" big.bin "$W/dl-app" > "$W/o"
  cmp -s "$W/srv/big.bin" "$W/dl-app/big.bin" || { echo "app download differs" >&2; exit 1; }
  rm -f "$W/dl-app/big.bin"
  echo "download app $(python3 -c "print($BYTES/1e6/$(grep '^wall_s=' "$W/o" | cut -d= -f2))")"
}
crl() {
  /usr/bin/time -f "%e" -o "$W/t" curl -sS -o "$W/dl-curl/big.bin" "${URL}files/big.bin"
  cmp -s "$W/srv/big.bin" "$W/dl-curl/big.bin" || { echo "curl download differs" >&2; exit 1; }
  rm -f "$W/dl-curl/big.bin"
  echo "download curl $(python3 -c "print($BYTES/1e6/$(cat "$W/t"))")"
}
start_app() { echo "startup app $(XDG_CONFIG_HOME="$W/config" "$B/bench_launch" "$B/bench_startup_app" | grep '^first_frame_ms=' | cut -d= -f2)"; }
start_min() { echo "startup minimal $("$B/bench_launch" "$B/bench_minimal_window" | grep '^first_frame_ms=' | cut -d= -f2)"; }
{
  for p in $(seq "$PAIRS"); do if [ $((p % 2)) = 1 ]; then app; crl; else crl; app; fi; done
  for p in $(seq "$START_PAIRS"); do if [ $((p % 2)) = 1 ]; then start_app; start_min; else start_min; start_app; fi; done
} > "$W/pairs"
python3 - "$W/pairs" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
def side(kind, who): return [float(r[2]) for r in rows if r[0] == kind and r[1] == who]
for kind, a, b, unit in (("download", "app", "curl", "MB/s"), ("startup", "app", "minimal", "ms")):
    x, y = side(kind, a), side(kind, b)
    pairs = [i / j for i, j in zip(x, y)]
    print(f"{kind}: {a} {statistics.median(x):.1f} {unit}, {b} {statistics.median(y):.1f} {unit}, "
          f"ratio of medians {statistics.median(x) / statistics.median(y):.2f}, "
          f"pair ratios {min(pairs):.2f}-{max(pairs):.2f} (median {statistics.median(pairs):.2f}), {len(pairs)} pairs")
PY

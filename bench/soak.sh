#!/usr/bin/env bash
# Random walks for an hour: one long walk after another, each from the next seed, against the
# misbehaving portal. Prints each walk's steps, outcome and memory from step 1,000 to its end,
# then the totals. SOAK_SECONDS (3600), SOAK_STEPS (5000 per walk), FIRST_SEED (1000),
# BUILD_DIR (build).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
seconds="${SOAK_SECONDS:-3600}"
steps="${SOAK_STEPS:-5000}"
seed="${FIRST_SEED:-1000}"
log="$(mktemp -d)"
walks=0 total_steps=0 crashes=0 failures=0
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
  TEZO_MONKEY_MEMORY_FROM=1000 "$root/tests/monkey/run" --seed "$seed" --steps "$steps" > "$log/$seed.log" 2>&1
  rc=$?
  walks=$((walks + 1))
  line="$(grep -h "^monkey: seed $seed:" "$log/$seed.log")"
  done_steps="$(sed -nE 's/.*: ([0-9]+) steps,.*/\1/p' <<<"$line")"
  # A walk that died has no summary: its last step is the last line of its journal.
  [ -n "$done_steps" ] || done_steps="$(grep -oE '^[0-9]+ \[' "$log/$seed.log" | tail -1 | tr -dc 0-9)"
  total_steps=$((total_steps + ${done_steps:-0}))
  if [ $rc -gt 128 ] || grep -q "monkey: the walk of seed $seed died" "$log/$seed.log"; then
    crashes=$((crashes + 1)); outcome="crash (rc $rc)"
  elif [ $rc -ne 0 ]; then
    failures=$((failures + 1)); outcome="failed"
  else
    outcome="ok"
  fi
  echo "seed $seed: $outcome; ${line#*: }"
  [ "$outcome" = ok ] || echo "  log: $log/$seed.log"
  seed=$((seed + 1))
done
echo "soak: $walks walks, $total_steps steps in $SECONDS s, $crashes crashes, $failures failed checks; logs in $log"

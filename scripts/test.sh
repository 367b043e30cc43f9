#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# TEZO_SANITIZE_RUN=1 also builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs the whole suite there (its random walks TEZO_MONKEY_SANITIZE_STEPS long); TEZO_FUZZ_SECONDS=N runs each fuzz target N seconds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
sanitizing=false
[ "${TEZO_SANITIZE_RUN:-0}" = 1 ] && sanitizing=true
fuzz_seconds="${TEZO_FUZZ_SECONDS:-0}"
fuzzing=false
[ "$fuzz_seconds" -gt 0 ] && fuzzing=true

# Each stage's time, so that the change that makes a run slower is seen at once: one line as each
# stage ends and all of them again at the end, failed runs included.
# A build that runs beside a suite is given as its whole time and the part of it spent beside.
times=()
started=$SECONDS
stage() {
  local shown="${2:-$((SECONDS - started)) s}"
  times+=("$1 $shown")
  echo "-- etapa $1: $shown"
  started=$SECONDS
}
background=()
summary() {
  local IFS=","
  for pid in "${background[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  [ ${#times[@]} -gt 0 ] && echo "Tiempos por etapa:${times[*]/#/ }; en total $SECONDS s"
}
trap summary EXIT

# The suites leave the cores partly idle (on 2 cores the plain suite kept them 57% busy): the
# next build runs beside each suite at the lowest priority, so the tests keep the cores they ask
# for. Its output goes to a log, shown whole when it fails.
# beside <name> <log> <command...> starts it; joined <name> waits for it and records its stage.
declare -A since pids logs
beside() {
  local name="$1" log="$2"
  shift 2
  mkdir -p "$(dirname "$log")"
  since[$name]=$SECONDS
  logs[$name]="$log"
  set -m
  (renice -n 19 -p "$BASHPID" > /dev/null && "$@" && echo "$SECONDS" > "$log.fin") > "$log" 2>&1 &
  set +m
  pids[$name]=$!
  background+=($!)
}
joined() {
  local name="$1" waited=$SECONDS
  if ! wait "${pids[$name]}"; then
    cat "${logs[$name]}"
    echo "fallo: $name"
    exit 1
  fi
  local whole=$(($(cat "${logs[$name]}.fin") - since[$name])) after=$((SECONDS - waited))
  stage "$name" "${whole} s (${after} s tras las pruebas)"
}

# Builds take every core; test programs each drive a window and a server of their own, so half
# as many as there are cores run side by side, at most 8. They spend most of their time waiting
# for a server, a timeout or a frame (on 2 cores, 2 at a time kept the cores 29% busy): at least 4.
# JOBS and TEST_JOBS override either.
cores="$(nproc)"
build_jobs="${JOBS:-$cores}"
test_jobs="${TEST_JOBS:-$(( cores / 2 < 4 ? 4 : (cores / 2 > 8 ? 8 : cores / 2) ))}"

# The fuzz targets' compiler comes with the rest, in the one wait for the package manager.
deps=()
$fuzzing && deps=(--fuzz)
bash "$root/scripts/install-deps.sh" "${deps[@]}"
stage paquetes
JOBS="$build_jobs" bash "$root/scripts/build.sh"
stage compilacion
cd "$build"
# The QML tools check every screen against the C++ types it reads; any finding fails the run.
# A delegate that reads an id of its page says `// qmllint disable unqualified` on that line: this
# Qt's qmllint follows such ids only under `pragma ComponentBehavior: Bound`, which its engine then
# refuses for pages that StackView, Loader or createObject build.
lint="$(cmake --build "$build" --target all_qmllint 2>&1)" || { echo "$lint"; exit 1; }
if grep -qE '^(Warning|Info):' <<<"$lint"; then
  echo "$lint"
  exit 1
fi
echo "qmllint: nada que reportar"
stage qmllint
fuzz="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
build_fuzz() {
  cmake -S "$root/fuzz" -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 && cmake --build "$fuzz" --parallel "$build_jobs"
}

asan="${ASAN_BUILD_DIR:-$root/build-asan}"
# Line tables, not full debug information: a sanitizer's report names each frame's function, file
# and line all the same, and the build takes less.
build_asan() {
  cmake -S "$root" -B "$asan" -G Ninja -DTEZO_SANITIZE=ON -DTEZO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" && cmake --build "$asan" --parallel "$build_jobs"
}
if $sanitizing; then
  beside "compilacion asan" "$asan/compilacion.log" build_asan
elif $fuzzing; then
  beside "compilacion fuzz" "$fuzz/compilacion.log" build_fuzz
fi

# Screen tests render offscreen; no display or D-Bus session is needed.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300 -j "$test_jobs"
stage pruebas

if $sanitizing; then
  joined "compilacion asan"
  $fuzzing && beside "compilacion fuzz" "$fuzz/compilacion.log" build_fuzz
  cd "$asan"
  # Any finding aborts its test, so it fails the run. The large-upload test measures peak
  # memory, which the sanitizer's own bookkeeping inflates; it runs in the plain build above.
  # The random walks go on longer here (TEZO_MONKEY_SANITIZE_STEPS each), with bounds that allow
  # for the sanitizer's slower code and its quarantine of freed memory.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/hostile/ubsan.supp \
  TEZO_MONKEY_STEPS="${TEZO_MONKEY_SANITIZE_STEPS:-200}" TEZO_MONKEY_TIME_SCALE=5 TEZO_MONKEY_MEMORY_MIB=600 \
  QTEST_DISABLE_STACK_DUMP=1 QT_QPA_PLATFORM=offscreen \
    ctest --output-on-failure --timeout 900 -j "$test_jobs" -E '^carga_large_upload_test$'
  stage "pruebas asan"
fi

if $fuzzing; then
  joined "compilacion fuzz"
  # Each target runs its full time on a core of its own: as many side by side as there are cores,
  # the rest after them; a target's output is shown whole when it finds something.
  targets=(json_mappers decode_body url_segment json_array viewer_bytes pdf_requests)
  fuzz_one() {
    mkdir -p "$fuzz/work/$1"
    # The viewer target's leaks are checked at exit only: an input that leaks in Qt's libraries
    # (fuzz/lsan.supp) would otherwise cost a whole-process check each. An input that takes a
    # minute is a hang, and a finding.
    local leaks=()
    [ "$1" = viewer_bytes ] || [ "$1" = pdf_requests ] && leaks=(-detect_leaks=0)
    TEZO_PDF_WORKER="$fuzz/tezo-pdf-worker" TEZO_PDF_DEADLINE_MS=10000 \
    LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" "$fuzz/fuzz_$1" \
      -max_total_time="$fuzz_seconds" -timeout=60 -max_len=65536 -rss_limit_mb=2048 "${leaks[@]}" \
      -artifact_prefix="$fuzz/$1-" "$fuzz/work/$1" "$root/fuzz/corpus/$1" > "$fuzz/$1.log" 2>&1
  }
  failed=()
  for ((first = 0; first < ${#targets[@]}; first += cores)); do
    batch=("${targets[@]:first:cores}")
    fuzzers=()
    for t in "${batch[@]}"; do fuzz_one "$t" & fuzzers+=($!); done
    for i in "${!batch[@]}"; do wait "${fuzzers[$i]}" || failed+=("${batch[$i]}"); done
  done
  for t in "${targets[@]}"; do
    echo "fuzz_$t: $(grep -E '^(#[0-9]+|Done)' "$fuzz/$t.log" | tail -1)"
  done
  for t in "${failed[@]}"; do
    echo "fuzz_$t encontro un fallo:"; cat "$fuzz/$t.log"
  done
  [ ${#failed[@]} -eq 0 ] || exit 1
  stage fuzz
fi

#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/ (or $BUILD_DIR).
# Extra arguments go to the configure step, e.g. -DTEZO_DEFAULT_PORTAL_URL=https://portal.example/
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
# The configure step's chatter goes to a log, shown whole only when it fails or warns.
mkdir -p "$build"
log="$build/configure.log"
echo "Configurando en $build..."
if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > "$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
if grep -q "Warning" "$log"; then
  cat "$log" >&2
fi
echo "Compilando..."
cmake --build "$build" --parallel "${JOBS:-$(nproc)}"

#!/usr/bin/env bash
# Builds the client and the demo portal, starts the portal on a free port and opens the
# client against it; the portal stops when the window is closed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
DEMO_PORTAL_BIN="$build/tools/demo-portal/tezo-demo-portal" \
  exec bash "$root/tools/demo-portal/run-demo.sh" "$build/src/clientes-tezo" "$@"

#!/usr/bin/env bash
# Starts the demo portal on a free port, runs the client against it and stops
# the portal when the client ends.
#   tools/demo-portal/run-demo.sh CLIENT_BINARY [client args...]
# DEMO_PORTAL_BIN   portal binary (default: build/tools/demo-portal/tezo-demo-portal)
# DEMO_PORTAL_ARGS  extra portal options, e.g. "--token-ttl 600"
# DEMO_PORTAL_LOG   request log (default: ${TMPDIR:-/tmp}/tezo-demo-portal.log)
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "uso: $0 CLIENTE [argumentos del cliente...]" >&2
  exit 2
fi
client="$1"
shift

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
portal="${DEMO_PORTAL_BIN:-$root/build/tools/demo-portal/tezo-demo-portal}"
log="${DEMO_PORTAL_LOG:-${TMPDIR:-/tmp}/tezo-demo-portal.log}"

if [ ! -x "$portal" ]; then
  echo "no se encuentra el portal de demostracion: $portal (compilalo o define DEMO_PORTAL_BIN)" >&2
  exit 1
fi
if [ ! -x "$client" ] && ! command -v "$client" >/dev/null 2>&1; then
  echo "no se encuentra el cliente: $client" >&2
  exit 1
fi

work="$(mktemp -d)"
# shellcheck disable=SC2086  # DEMO_PORTAL_ARGS is a list of options
"$portal" --port 0 ${DEMO_PORTAL_ARGS:-} >"$work/stdout" 2>"$log" &
portal_pid=$!

stop_portal() {
  kill -TERM "$portal_pid" 2>/dev/null || true
  wait "$portal_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap stop_portal EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

url=""
for _ in $(seq 1 300); do
  url="$(sed -n 's|^escuchando en \(http://.*/\)$|\1|p' "$work/stdout")"
  [ -n "$url" ] && break
  if ! kill -0 "$portal_pid" 2>/dev/null; then
    echo "el portal de demostracion termino antes de escuchar:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "el portal de demostracion no respondio a tiempo" >&2
  exit 1
fi

cat "$work/stdout"
echo "registro de peticiones: $log"

set +e
"$client" --portal-url "$url" "$@"
status=$?
set -e
exit "$status"

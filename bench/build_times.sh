#!/usr/bin/env bash
# The build-time goals, measured as a newcomer meets them: a minimal Debian 12 made in a folder
# (debootstrap), a clean clone of this repository's last commit in it, and the run pinned to two
# cores, with no compiler cache from earlier builds. Needs root (chroot and mounts).
#   bash bench/build_times.sh          bash scripts/test.sh, packages included (goal: 10 min)
#   bash bench/build_times.sh ci       CI=true bash .ci/run (goal: 25 min)
# CORES picks the cores (default 0,1), MIRROR the Debian mirror; the run's output is also kept in
# LOG (default /tmp/tezo-build-times-<run>.log). The folder is removed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
run="${1:-test}"
case "$run" in
  test) command="bash scripts/test.sh" ;;
  ci) command="CI=true bash .ci/run" ;;
  *) echo "uso: $0 [test|ci]" >&2; exit 2 ;;
esac
cores="${CORES:-0,1}"
mirror="${MIRROR:-http://deb.debian.org/debian}"
log="${LOG:-/tmp/tezo-build-times-$run.log}"
[ "$(id -u)" -eq 0 ] || { echo "hace falta root (chroot y mount)" >&2; exit 2; }
if ! command -v debootstrap > /dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

work="$(mktemp -d /var/tmp/tezo-fresh.XXXXXX)"
machine="$work/machine"
mounts=(proc sys dev dev/pts dev/shm)
# The folder goes only once nothing of the host is mounted in it any more.
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "$machine/${mounts[$i]}" 2> /dev/null || true; done
  if grep -q " $machine/" /proc/mounts; then
    echo "quedan montajes bajo $machine; no se borra" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

echo "Debian 12 mínimo en $machine..."
debootstrap --variant=minbase bookworm "$machine" "$mirror" > "$work/debootstrap.log" 2>&1 \
  || { cat "$work/debootstrap.log"; exit 1; }
mount -t proc proc "$machine/proc"
for m in sys dev dev/pts dev/shm; do mount --bind "/$m" "$machine/$m"; done
cp /etc/resolv.conf "$machine/etc/resolv.conf"
# The host's package sources, where it has them in the deb822 form.
if ls /etc/apt/sources.list.d/*.sources > /dev/null 2>&1; then
  rm -f "$machine/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/*.sources "$machine/etc/apt/sources.list.d/"
fi
git clone -q "$root" "$machine/src/clientes-tezo"
echo "$(git -C "$root" log --oneline -1), en los núcleos $cores: $command"

started=$SECONDS
status=0
taskset -c "$cores" chroot "$machine" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 bash -c "cd /src/clientes-tezo && $command" 2>&1 | tee "$log" || status=$?
echo "en total: $((SECONDS - started)) s (salida: $status; registro: $log)"
exit "$status"

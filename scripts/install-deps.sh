#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the client need.
# Safe to run again: apt-get skips what is already there.
#   bash scripts/install-deps.sh          build, test and run
#   bash scripts/install-deps.sh --bench  also what bench/run.sh compares against (a browser)
#   bash scripts/install-deps.sh --fuzz   also the compiler of the fuzz targets
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qcoro-qt6-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtqml qml6-module-qtquick-shapes qml6-module-qtqml-models
  qt6-qpa-plugins libqt6svg6 qt6-wayland qt6-pdf-dev qt6-translations-l10n
  nlohmann-json3-dev libcpp-httplib-dev libcurl4-openssl-dev
  xvfb xauth dbus fonts-dejavu-core at-spi2-core libatspi2.0-dev
  desktop-file-utils appstream dpkg-dev file openssl xdg-utils poppler-utils
  dosfstools
)
case "${1:-}" in
  --bench) PACKAGES+=(chromium curl time) ;;
  --fuzz) PACKAGES+=(clang-14 libclang-rt-14-dev) ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# One line per phase; the package manager's own output goes to a log, shown whole on failure.
log="${TMPDIR:-/tmp}/clientes-tezo-paquetes.log"
: > "$log"
phase() {
  echo "$1 (registro: $log)"
  if ! "${@:2}" >> "$log" 2>&1; then
    echo "fallo: $1" >&2
    cat "$log" >&2
    exit 1
  fi
}
echo "Faltan ${#missing[@]} paquetes de Debian: ${missing[*]}"
phase "Actualizando la lista de paquetes..." $SUDO apt-get update -q
phase "Instalando los paquetes..." $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "Paquetes instalados."

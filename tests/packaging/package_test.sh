#!/usr/bin/env bash
# Builds the .deb from the finished build and checks its contents, its declared
# dependencies, and the desktop entry and metadata with their validators.
set -euo pipefail
build="$1"
source_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

desktop-file-validate "$source_dir/packaging/mx.tezo.ClientesTezo.desktop" || fail "desktop entry"
appstreamcli validate --no-net --pedantic "$source_dir/packaging/mx.tezo.ClientesTezo.metainfo.xml" >/dev/null \
  || fail "AppStream metadata"

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb="$(ls "$work"/clientes-tezo_*_*.deb 2>/dev/null | head -n1)"
[ -n "$deb" ] || fail "no package named clientes-tezo_<version>_<arch>.deb"

contents="$(dpkg-deb -c "$deb")"
for path in ./usr/bin/clientes-tezo \
            ./usr/libexec/clientes-tezo/tezo-pdf-worker \
            ./usr/share/applications/mx.tezo.ClientesTezo.desktop \
            ./usr/share/metainfo/mx.tezo.ClientesTezo.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/clientes-tezo.svg \
            ./usr/share/icons/hicolor/48x48/apps/clientes-tezo.png \
            ./usr/share/icons/hicolor/256x256/apps/clientes-tezo.png; do
  grep -qF " $path" <<<"$contents" || fail "missing $path"
done
if grep -qE 'tezo-demo-portal|_test$' <<<"$contents"; then fail "test or demo programs packaged"; fi

depends="$(dpkg-deb -f "$deb" Depends)"
for dep in libqt6core6 libqt6qml6 libqcoro6core0 qml6-module-qtquick-controls qt6-qpa-plugins; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

# The packaged program starts and answers on its command line.
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/clientes-tezo" --version | grep -q "clientes-tezo" || fail "--version"
# The PDF worker runs where the client looks for it, from its own folder, and answers a request
# to open what is no PDF with a failure (frames: length, kind, id; see pdf_protocol.h).
answer="$(printf '\x16\x00\x00\x00\x01\x2a\x00\x00\x00\x00\x00\x00\x00\x09\x00\x00\x00/dev/null' \
  | timeout 20 "$work/root/usr/bin/../libexec/clientes-tezo/tezo-pdf-worker" | od -An -tx1 | tr -d ' \n')"
[ "$answer" = 09000000072a00000000000000 ] || fail "tezo-pdf-worker answered '$answer'"
"$work/root/usr/bin/clientes-tezo" --help | grep -q -- "--portal-url" || fail "--help"
if "$work/root/usr/bin/clientes-tezo" --portal-url "http://127.0.0.1:8000" 2>/dev/null; then
  fail "a portal URL without the final / was accepted"
fi
echo "package ok: $(basename "$deb")"

#!/usr/bin/env bash
# Unpacks kiln-suite_<version>_<arch>.deb into a temporary root (dpkg -x, what dpkg itself would
# lay out) and runs the installed programs from there: the usages, the versions, kdtool reading
# the parameters of the installed kiln-gateway's simulated controller with the installed example
# description, and Monivar (offscreen) finding its installed help page.
# Usage: packaging/check-installed.sh PACKAGE.deb VERSION
set -euo pipefail
deb=$1
version=$2
root=$(mktemp -d "${TMPDIR:-/tmp}/kiln-root.XXXXXX")
gateway_pid=
finish() {
    if [ -n "$gateway_pid" ]; then kill "$gateway_pid" 2>/dev/null || true; wait "$gateway_pid" 2>/dev/null || true; fi
    rm -rf "$root"
}
trap finish EXIT
fail() { echo "check-installed: $*" >&2; exit 1; }

dpkg -x "$deb" "$root"
bin=$root/usr/bin
data=$root/usr/share/kiln-suite
export QT_QPA_PLATFORM=offscreen

for f in "$bin/ConfKDX" "$bin/Monivar" "$bin/langedit" "$bin/kdtool" "$bin/kiln-gateway" "$bin/kiln-sim" \
    "$data/help/Monivar.htm" "$data/examples/KD-520/KD-520.prt" "$root/etc/kiln/kiln-gateway.ini" \
    "$root/lib/systemd/system/kiln-gateway.service" "$root/usr/share/doc/kiln-suite/copyright" \
    "$root/usr/share/applications/Monivar.desktop"; do
    [ -e "$f" ] || fail "missing ${f#"$root"}"
done
grep -qx 'Listen=127.0.0.1' "$root/etc/kiln/kiln-gateway.ini" || fail "the packaged settings do not listen on 127.0.0.1"
grep -qx 'User=kiln' "$root/lib/systemd/system/kiln-gateway.service" || fail "the service does not run as kiln"

# Usages and versions.
for p in kiln-gateway kdtool kiln-sim; do
    # Read the whole text first: grep -q stops at the first match, and the program writing the rest
    # into a closed pipe would fail the pipeline.
    help=$("$bin/$p" --help) || fail "$p --help failed"
    grep -q -i usage <<<"$help" || fail "$p --help shows no usage"
done
for p in ConfKDX Monivar kdtool kiln-gateway kiln-sim; do
    out=$("$bin/$p" --version) || fail "$p --version failed"
    [ "$out" = "$p $version" ] || fail "$p --version says '$out', not '$p $version'"
done
out=$("$bin/langedit" --version) || fail "langedit --version failed"
[[ "$out" == *" $version" ]] || fail "langedit --version says '$out'"
grep -qx "$version" <<<"$(dpkg-deb -f "$deb" Version)" || fail "the package's version is not $version"

# The installed gateway on a simulated bus; the first line of its output names its port.
log=$root/gateway.out
"$bin/kiln-gateway" --simulate --port 0 --quiet >"$log" 2>&1 &
gateway_pid=$!
port=
for _ in $(seq 1 200); do
    port=$(sed -n 's/^kiln-gateway listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] && break
    kill -0 "$gateway_pid" 2>/dev/null || fail "kiln-gateway ended: $(cat "$log")"
    sleep 0.05
done
[ -n "$port" ] || fail "kiln-gateway named no port: $(cat "$log")"

params=$root/params.bin
out=$("$bin/kdtool" params read --gateway "127.0.0.1:$port" \
    --model 520 "$params") || fail "kdtool params read failed: $out"
values=$(grep -c ' = ' <<<"$out" || true)
[ "$values" -gt 0 ] || fail "kdtool params read printed no parameters: $out"
[ -s "$params" ] || fail "kdtool params read saved no file"

# Monivar finds the installed help page from its own folder.
page=$("$bin/Monivar" --help-page) || fail "Monivar found no help page"
[ "$page" = "$data/help/Monivar.htm" ] || fail "Monivar's help page is $page"

echo "check-installed: $(basename "$deb"): every program runs from $root; kdtool read $values parameters"

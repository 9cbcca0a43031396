#!/usr/bin/env bash
# Starts the demo on what is built in build/: a demo working folder under build/ and the
# configurator on it. Without a display it says so and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
DEMO="$ROOT/build/demo"
mkdir -p "$DEMO"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display (DISPLAY is not set); the demo needs a desktop to open its windows."
    exit 0
fi
if [ ! -x "$ROOT/build/configurator/app/ConfKDX" ]; then
    echo "demo: ConfKDX is not built" >&2
    exit 1
fi
"$ROOT/build/configurator/app/ConfKDX" "-c$DEMO/ConfKDX.cli" &
CONF_PID=$!

# The monitor beside it: Monivar on the example settings (kept in the demo folder, so what the
# operator changes stays for the next demo), polling the simulated kiln through the demo gateway
# on 127.0.0.1:9099. It ends with the demo.
MONIVAR_PID=
monivar_stop() {
    if [ -n "$MONIVAR_PID" ]; then kill "$MONIVAR_PID" 2>/dev/null || true; fi
}
previous_exit_trap=$(trap -p EXIT | sed -E "s/^trap -- '(.*)' EXIT$/\1/")
trap "monivar_stop; ${previous_exit_trap}" EXIT
if [ -x "$ROOT/build/monitor/ui/Monivar" ]; then
    if [ ! -f "$DEMO/Monivar.cli" ]; then
        sed "s|^File=.*|File=$ROOT/examples/KD-520/KD-Measure.var\r|" "$ROOT/examples/Monivar-demo.cli" >"$DEMO/Monivar.cli"
    fi
    "$ROOT/build/monitor/ui/Monivar" "$DEMO/Monivar.cli" &
    MONIVAR_PID=$!
else
    echo "demo: Monivar is not built; only the configurator opens" >&2
fi
wait "$CONF_PID"

#!/usr/bin/env bash
# The demo on what is built in build/: a simulated kiln (kiln-gateway --simulate) on
# 127.0.0.1:9099, the configurator on a demo working folder under build/demo set for that gateway,
# and the monitor polling the same kiln. Without a display it runs kdtool against the simulated
# kiln instead and says where the memory image went.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build"
DEMO="$BUILD/demo"
PORT=9099
BAUD=57600
mkdir -p "$DEMO"

for program in devices/gateway/kiln-gateway configurator/cli/kdtool; do
    if [ ! -x "$BUILD/$program" ]; then
        echo "demo: $program is not built" >&2
        exit 1
    fi
done

# The simulated kiln, unless something already serves the port (an earlier demo, a real gateway).
GATEWAY_PID=
stop_all() {
    [ -n "${MONIVAR_PID:-}" ] && kill "$MONIVAR_PID" 2>/dev/null || true
    [ -n "$GATEWAY_PID" ] && kill "$GATEWAY_PID" 2>/dev/null || true
}
trap stop_all EXIT
if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
    echo "demo: something already listens on 127.0.0.1:$PORT; using it"
else
    # The simulated bus takes the time a real 57600-baud line takes (the baud rate of the demo's
    # configurator and monitor settings), so the monitor polls at a kiln's pace, not flat out.
    "$BUILD/devices/gateway/kiln-gateway" --simulate --baud "$BAUD" --listen 127.0.0.1 --port "$PORT" --quiet \
        >"$DEMO/kiln-gateway.out" 2>"$DEMO/kiln-gateway.log" &
    GATEWAY_PID=$!
    for _ in $(seq 50); do
        grep -q listening "$DEMO/kiln-gateway.out" 2>/dev/null && break
        sleep 0.1
    done
    echo "demo: simulated kiln (KD-520 at address 1, RX-88 board at 2, line time of $BAUD baud) on 127.0.0.1:$PORT"
fi

echo "demo: language text files: $BUILD/langedit/langedit [--codepage 1250] FILE (or --print-pdf OUT.pdf FILE, no display needed)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # At the line's pace a page takes about 0.1 s, as on a real kiln: the whole memory would take
    # seven minutes, so the demo reads the parameter blocks and the schedules (pages 0 ... 69).
    echo "demo: no display, so no windows; reading pages 0 ... 69 (parameters and schedules) with kdtool instead"
    "$BUILD/configurator/cli/kdtool" read --gateway "127.0.0.1:$PORT" --start 0 --count 70 \
        "$DEMO/KD-520_demo.bin"
    echo "demo: pages 0 ... 69 of the simulated KD-520 are in $DEMO/KD-520_demo.bin"
    exit 0
fi

if [ ! -x "$BUILD/configurator/app/ConfKDX" ]; then
    echo "demo: ConfKDX is not built" >&2
    exit 1
fi
# The configurator's settings for the demo: through the gateway, with the KD-520's description.
# Written once; what the person changes stays for the next demo.
if [ ! -f "$DEMO/ConfKDX.cli" ]; then
    printf '[Comm]\r\nType=1\r\nTCPHost=127.0.0.1\r\nTCPPort=%s\r\nAddress=1\r\n\r\n[Protocol]\r\nFile=%s\r\nUnit=520\r\nCaption=KD-520\r\n' \
        "$PORT" "$ROOT/examples/KD-520/KD-520.prt" >"$DEMO/ConfKDX.cli"
fi
"$BUILD/configurator/app/ConfKDX" "-c$DEMO/ConfKDX.cli" &
CONF_PID=$!

# The monitor beside it: Monivar on the example settings (kept in the demo folder), polling the
# simulated kiln through the demo gateway. It ends with the demo.
MONIVAR_PID=
if [ -x "$BUILD/monitor/ui/Monivar" ]; then
    if [ ! -f "$DEMO/Monivar.cli" ]; then
        sed "s|^File=.*|File=$ROOT/examples/KD-520/KD-Measure.var\r|" "$ROOT/examples/Monivar-demo.cli" >"$DEMO/Monivar.cli"
    fi
    "$BUILD/monitor/ui/Monivar" "$DEMO/Monivar.cli" &
    MONIVAR_PID=$!
else
    echo "demo: Monivar is not built; only the configurator opens" >&2
fi
wait "$CONF_PID"

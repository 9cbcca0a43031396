#!/usr/bin/env bash
# The gateway's soak: kiln-gateway --simulate with dropped, corrupted and late answers, and
# gateway_soak's clients against it (8 good clients for 60 s, and bad ones beside them). Prints
# requests, crossed and foreign answers, time-outs and the gateway's memory at the start and the
# end; exits non-zero when a reply was crossed, an answer foreign or a good client dropped.
# SOAK_BUS=serial puts kiln-sim on a pseudo-terminal behind kiln-gateway --serial instead: late
# answers then really arrive on the line, and one later than the next request's start can land in
# that request's window (counted as foreign, not failing the run; the clients' checks reject it).
#
#   bench/gateway/soak.sh              # after: cmake --build build --target kiln-gateway kiln-sim gateway_soak
#   SOAK_SECONDS=10 SOAK_CLIENTS=4 BUILD=build-asan bench/gateway/soak.sh
#   SOAK_BUS=serial bench/gateway/soak.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
SECONDS_TO_RUN=${SOAK_SECONDS:-60}
CLIENTS=${SOAK_CLIENTS:-8}
FAULTS=(--drop 0.05 --corrupt 0.05 --late 0.05 --late-ms 400 --seed "${SOAK_SEED:-1}")
for program in devices/gateway/kiln-gateway devices/simulator/kiln-sim bench/gateway/gateway_soak; do
    [ -x "$BUILD/$program" ] || { echo "soak: $BUILD/$program is not built" >&2; exit 1; }
done
WORK=$(mktemp -d)
SIM_PID=
GATEWAY_PID=
finish() {
    [ -n "$GATEWAY_PID" ] && kill "$GATEWAY_PID" 2>/dev/null || true
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap finish EXIT

# Waits for the first line of a program's standard output (at most 10 s).
first_line() {
    for _ in $(seq 100); do
        [ -s "$1" ] && head -n1 "$1" | grep -q . && { head -n1 "$1"; return 0; }
        sleep 0.1
    done
    return 1
}

STRICT=--strict
if [ "${SOAK_BUS:-simulate}" = simulate ]; then
    "$BUILD/devices/gateway/kiln-gateway" --simulate "${FAULTS[@]}" --port 0 >"$WORK/gateway.out" 2>"$WORK/gateway.log" &
    GATEWAY_PID=$!
    BUS="kiln-gateway --simulate ${FAULTS[*]}"
else
    "$BUILD/devices/simulator/kiln-sim" --pty "${FAULTS[@]}" >"$WORK/sim.out" 2>"$WORK/sim.log" &
    SIM_PID=$!
    PTY=$(first_line "$WORK/sim.out") || { echo "soak: kiln-sim did not start" >&2; cat "$WORK/sim.log" >&2; exit 1; }
    "$BUILD/devices/gateway/kiln-gateway" --serial "$PTY" --port 0 >"$WORK/gateway.out" 2>"$WORK/gateway.log" &
    GATEWAY_PID=$!
    BUS="kiln-sim --pty ${FAULTS[*]} behind kiln-gateway --serial"
    STRICT=
fi
LISTENING=$(first_line "$WORK/gateway.out") || { echo "soak: kiln-gateway did not start" >&2; cat "$WORK/gateway.log" >&2; exit 1; }
PORT=${LISTENING##*:}
echo "soak: $BUS, port $PORT"
status=0
"$BUILD/bench/gateway/gateway_soak" --port "$PORT" --pid "$GATEWAY_PID" --clients "$CLIENTS" \
    --seconds "$SECONDS_TO_RUN" $STRICT || status=$?
kill "$GATEWAY_PID"
wait "$GATEWAY_PID" || true
GATEWAY_PID=
echo "gateway: $(grep -c 'disconnected' "$WORK/gateway.log") disconnections logged; its totals:"
grep -E 'requests [0-9]+, answers' "$WORK/gateway.log" | sed 's/^/  /' || true
exit $status

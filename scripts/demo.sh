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
exec "$ROOT/build/configurator/app/ConfKDX" "-c$DEMO/ConfKDX.cli"

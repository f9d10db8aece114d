#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the application on the
# sample configuration. Without a display it runs offscreen and says so.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build"
bash "$root/scripts/sample-config.sh" "$root/build/sample.conf"
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
    echo "No display found: running offscreen, without a window. Watch the FreeD output with"
    echo "    python3 $root/scripts/freed-listen.py 40000"
    echo "and stop the program with Ctrl-C."
fi
exec "$root/build/app/orvanto" --config "$root/build/sample.conf" "$@"

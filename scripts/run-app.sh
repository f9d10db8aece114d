#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the application.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build"
if [ ! -x "$root/build/app/orvanto" ]; then
    echo "Built the libraries, tests and benchmarks; the application program is not part of the build yet."
    exit 0
fi
exec "$root/build/app/orvanto" --config "$root/app/samples/sample.conf" "$@"

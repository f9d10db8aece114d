#!/usr/bin/env bash
# smoke-app.sh BUILD_DIR: runs the built program on the sample configuration
# offscreen, checks that FreeD messages arrive on the sample's port, then
# closes it as Ctrl-C does and checks that it ended cleanly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
messages=5
if [ ! -x "$build/app/orvanto" ]; then
    echo "Smoke test: $build/app/orvanto was not built (engines of the graph are missing)"
    exit 1
fi
bash "$root/scripts/sample-config.sh" "$build/smoke.conf"

python3 "$root/scripts/freed-listen.py" 40000 "$messages" > "$build/smoke-freed.log" &
listener=$!
for _ in $(seq 50); do
    grep -q Listening "$build/smoke-freed.log" && break
    sleep 0.1
done
QT_QPA_PLATFORM=offscreen "$build/app/orvanto" --config "$build/smoke.conf" \
    > "$build/smoke-app.log" 2>&1 &
app=$!

received=no
for _ in $(seq 200); do
    if ! kill -0 "$listener" 2>/dev/null; then
        wait "$listener" && received=yes
        break
    fi
    sleep 0.1
done
kill "$listener" 2>/dev/null || true
kill -TERM "$app" 2>/dev/null || true
status=0
wait "$app" || status=$?
cat "$build/smoke-freed.log"
if [ "$received" != yes ]; then
    cat "$build/smoke-app.log"
    echo "Smoke test: fewer than $messages FreeD messages arrived"
    exit 1
fi
if [ "$status" -ne 0 ]; then
    cat "$build/smoke-app.log"
    echo "Smoke test: the program ended with status $status"
    exit 1
fi
echo "Smoke test: $messages FreeD messages arrived and the program closed cleanly"

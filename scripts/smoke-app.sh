#!/usr/bin/env bash
# smoke-app.sh BUILD_DIR: runs the built program on the sample configuration
# offscreen with its FreeD sender on a port picked free, checks that FreeD
# messages arrive there, then closes it as Ctrl-C does and checks that it
# ended cleanly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
messages=5
if [ ! -x "$build/app/orvanto" ]; then
    echo "Smoke test: $build/app/orvanto was not built (engines of the graph are missing)"
    exit 1
fi

# The listener binds a port the system picks and names it, so that no other
# program (the sample run left running, say) can hold it or take it between.
/usr/bin/python3 "$root/scripts/freed-listen.py" 0 "$messages" > "$build/smoke-freed.log" 2>&1 &
listener=$!
trap 'kill "$listener" 2>/dev/null || true' EXIT
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^Listening for FreeD on 127\.0\.0\.1 port \([0-9][0-9]*\)$/\1/p' "$build/smoke-freed.log")
    [ -n "$port" ] && break
    kill -0 "$listener" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$port" ]; then
    cat "$build/smoke-freed.log"
    echo "Smoke test: the FreeD listener did not start"
    exit 1
fi
bash "$root/scripts/sample-config.sh" "$build/smoke.conf" "$port"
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

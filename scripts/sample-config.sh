#!/usr/bin/env bash
# sample-config.sh OUTPUT [FREED_PORT]: writes the sample configuration with the
# absolute path of the shipped recordings' folder, so that it works from any
# clone; with FREED_PORT, its FreeD sender sends there instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
samples="$root/app/samples"
# The folder goes into a quoted string and a sed replacement.
if printf '%s' "$samples" | grep -q '["\\|&]'; then
    echo "The clone's path cannot go into the configuration: $samples" >&2
    exit 1
fi
freed=()
if [ $# -ge 2 ]; then
    if ! [[ "$2" =~ ^[1-9][0-9]{0,4}$ ]] || [ "$2" -gt 65535 ]; then
        echo "Not a UDP port for the FreeD sender: $2" >&2
        exit 1
    fi
    freed=(-e "/^[[:space:]]*\"FreeD_Sender\":/s|\"port\": *[0-9]*|\"port\": $2|")
fi
# Only in quoted values: the sample's comment names the placeholder itself.
sed -e "/^[[:space:]]*#/!s|\"@SAMPLES@\"|\"$samples\"|g" "${freed[@]}" "$samples/sample.conf" > "$1"
if [ $# -ge 2 ] && ! grep -q "^[[:space:]]*\"FreeD_Sender\":.*\"port\": $2[ ,}]" "$1"; then
    echo "The sample configuration names no FreeD port to replace: $samples/sample.conf" >&2
    exit 1
fi

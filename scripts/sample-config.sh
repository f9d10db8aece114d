#!/usr/bin/env bash
# sample-config.sh OUTPUT: writes the sample configuration with the absolute
# path of the shipped recordings' folder, so that it works from any clone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
samples="$root/app/samples"
# The folder goes into a quoted string and a sed replacement.
if printf '%s' "$samples" | grep -q '["\\|&]'; then
    echo "The clone's path cannot go into the configuration: $samples" >&2
    exit 1
fi
# Only in quoted values: the sample's comment names the placeholder itself.
sed "/^[[:space:]]*#/!s|\"@SAMPLES@\"|\"$samples\"|g" "$samples/sample.conf" > "$1"

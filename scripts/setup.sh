#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the
# benchmarks need. Quick when everything is there already.
set -euo pipefail

packages=(
    build-essential cmake ninja-build git ca-certificates
    qtbase5-dev qttools5-dev qttools5-dev-tools
    clang libclang-rt-14-dev
    libbenchmark-dev libeigen3-dev libmsgpack-cxx-dev libyuv-dev libswscale-dev
    python3 python3-msgpack xvfb libxcb1-dev openbox
    locales
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
# Another package manager (unattended upgrades at first boot, a second set-up)
# may hold apt's locks for a while: wait for it this long.
lock_wait_seconds=1800

# apt-get update gives up at once on the package lists' lock (the dpkg lock's
# timeout does not cover it): retry until the lock is free. Its output is
# shown when it ends, so that the retries do not fill the screen.
update_package_lists() {
    local lists log waited=no status=0
    eval "$(apt-config shell lists Dir::State::lists/d)"
    log="$(mktemp)"
    local deadline=$((SECONDS + lock_wait_seconds))
    until $SUDO apt-get update > "$log" 2>&1; do
        if ! grep -qF "${lists}lock" "$log" || [ "$SECONDS" -ge "$deadline" ]; then
            status=1
            break
        fi
        if [ "$waited" = no ]; then
            echo "Waiting for another package manager to finish: it holds ${lists}lock (up to $lock_wait_seconds s)"
            waited=yes
        fi
        sleep 5
    done
    cat "$log"
    rm -f "$log"
    return "$status"
}

echo "Installing: ${missing[*]}"
update_package_lists
# apt-get says itself while it waits for dpkg's lock.
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout="$lock_wait_seconds" \
    install -y --no-install-recommends "${missing[@]}"

#!/usr/bin/python3
"""Set-up's wait for another package manager that holds apt's locks.

Usage: tst_setupwait.py SETUP_SCRIPT

Set-up runs with stand-ins for apt-get, apt-config, dpkg-query, sudo and
sleep first on PATH: the real apt is never called and nothing sleeps. Each
case runs as the checking user and, when that is root, as nobody too, for
whom set-up goes through sudo.
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

SETUP = ""  # from the command line

# The stand-ins keep their state in $ORV_STANDIN.
STANDINS = {
    "apt-config": r"""#!/bin/sh
# apt-config shell VARIABLE Dir::State::lists/d
echo "$2='$ORV_STANDIN/lists/'"
""",
    "dpkg-query": r"""#!/bin/sh
# dpkg-query -W -f='${Status}' PACKAGE: all installed but those in "missing".
for package; do :; done
if grep -qxF -- "$package" "$ORV_STANDIN/missing"; then
    echo "dpkg-query: no packages found matching $package" >&2
    exit 1
fi
printf 'install ok installed'
""",
    # update answers the n-th call with line n of "updates", the last line
    # after that; past 20 calls it succeeds, so that a set-up retrying for
    # ever ends and its count tells. install records its arguments.
    "apt-get": r"""#!/bin/sh
state="$ORV_STANDIN"
case " $* " in
*" update "*)
    echo >> "$state/update-calls"
    n=$(wc -l < "$state/update-calls")
    answer=$(sed -n "${n}p" "$state/updates")
    [ -n "$answer" ] || answer=$(tail -n 1 "$state/updates")
    [ "$n" -le 20 ] || answer=ok
    case "$answer" in
    lock)
        echo "E: Could not get lock ${state}/lists/lock. It is held by process 4321 (apt-get)" >&2
        echo "E: Unable to lock directory ${state}/lists/" >&2
        exit 100 ;;
    fail)
        echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease  Temporary failure resolving 'deb.debian.org'" >&2
        exit 100 ;;
    esac
    echo "Reading package lists... Done"
    ;;
*" install "*)
    printf '%s\n' "$@" > "$state/install"
    ;;
*)
    echo "apt-get stand-in: unexpected call: $*" >&2
    exit 1 ;;
esac
""",
    "sudo": r"""#!/bin/sh
echo "$*" >> "$ORV_STANDIN/sudo"
exec "$@"
""",
    "sleep": "#!/bin/sh\n# Returns at once.\n",
}

WAITING = "Waiting for another package manager to finish"
LOCK_TIMEOUT = ["-o", "DPkg::Lock::Timeout=1800"]  # half an hour


def users():
    """Whom set-up runs as: this user, and nobody too when this is root."""
    if os.geteuid() != 0:
        return [None]
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        return [None]
    return [None, nobody] if shutil.which("setpriv") else [None]


class Run:
    """One run of set-up, in a state folder of its own."""

    def __init__(self, folder, updates, missing, user):
        self.as_root = user is None and os.geteuid() == 0
        self.folder = folder
        os.mkdir(os.path.join(self.folder, "lists"))
        bin_dir = os.path.join(self.folder, "bin")
        os.mkdir(bin_dir)
        for name, text in STANDINS.items():
            self.write(os.path.join("bin", name), text)
            os.chmod(os.path.join(bin_dir, name), 0o755)
        self.write("updates", "".join(a + "\n" for a in updates))
        self.write("missing", "".join(p + "\n" for p in missing))
        # A copy: user nobody may not reach the sources.
        script = os.path.join(self.folder, "setup.sh")
        shutil.copy(SETUP, script)
        command = ["bash", script]
        if user:
            os.chown(self.folder, user.pw_uid, user.pw_gid)
            command = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                       "--clear-groups"] + command
        environment = dict(os.environ, ORV_STANDIN=self.folder, TMPDIR=self.folder,
                           PATH=bin_dir + os.pathsep + os.environ["PATH"])
        result = subprocess.run(command, cwd=self.folder, env=environment, timeout=60,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.status = result.returncode
        self.output = result.stdout.decode(errors="replace")

    def write(self, name, text):
        with open(os.path.join(self.folder, name), "w") as f:
            f.write(text)

    def lines(self, name):
        """The lines of a state file; None when it was never written."""
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read().splitlines()

    def update_calls(self):
        return len(self.lines("update-calls") or [])

    def waiting_lines(self):
        return [line for line in self.output.splitlines() if line.startswith(WAITING)]


class SetupWait(unittest.TestCase):
    def check_runs(self, updates, missing, check):
        """Set-up once for each user, checked in a sub-test."""
        for user in users():
            with self.subTest(user=user.pw_name if user else "this user"):
                folder = tempfile.mkdtemp(prefix="setupwait-")
                self.addCleanup(shutil.rmtree, folder)
                check(Run(folder, updates, missing, user))

    def test_update_retried_while_the_lists_lock_is_held(self):
        def check(run):
            self.assertEqual(run.update_calls(), 3, run.output)
            self.assertEqual(run.status, 0, run.output)
            waiting = run.waiting_lines()
            self.assertEqual(len(waiting), 1, run.output)
            self.assertIn(run.folder + "/lists/lock", waiting[0])
            install = run.lines("install")
            self.assertIsNotNone(install, run.output)
            at = install.index("install")
            self.assertIn(LOCK_TIMEOUT, [install[i:i + 2] for i in range(at)], install)
            packages = [a for a in install[at + 1:] if not a.startswith("-")]
            self.assertEqual(packages, ["ninja-build"])
            # Root calls apt itself, anyone else through sudo.
            self.assertEqual(run.lines("sudo") is None, run.as_root, run.output)

        self.check_runs(["lock", "lock", "ok"], ["ninja-build"], check)

    def test_update_failing_otherwise_is_not_retried(self):
        def check(run):
            self.assertEqual(run.update_calls(), 1, run.output)
            self.assertNotEqual(run.status, 0, run.output)
            self.assertEqual(run.waiting_lines(), [], run.output)
            self.assertIn("Failed to fetch", run.output)  # apt's own words, shown
            self.assertIsNone(run.lines("install"), run.output)

        self.check_runs(["fail"], ["ninja-build"], check)

    def test_nothing_missing_calls_no_apt(self):
        def check(run):
            self.assertEqual(run.status, 0, run.output)
            self.assertEqual(run.update_calls(), 0, run.output)
            self.assertIsNone(run.lines("install"), run.output)

        self.check_runs(["fail"], [], check)


if __name__ == "__main__":
    SETUP = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

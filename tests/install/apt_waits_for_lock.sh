#!/usr/bin/env bash
# The package check's apt-get waits while another program holds dpkg's lock
# and goes on once it is let go. On a package database of its own (a private
# admin folder), so the machine's own apt is never held up. Needs root.
set -euo pipefail
wrapper=$1
[ "$(id -u)" -eq 0 ] || { echo "needs root: apt-get takes the lock only as root"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/state" "$dir/cache" "$dir/lists/partial" "$dir/parts"
touch "$dir/state/status" "$dir/sources.list"
private=(-o "Dir::State::status=$dir/state/status" -o "Dir::Cache=$dir/cache" -o "Dir::State::Lists=$dir/lists"
  -o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/parts")
# The other program: holds the lock until apt-get says it waits for it, then lets go.
python3 - "$dir/state/lock-frontend" "$wrapper" "${private[@]}" <<'PY'
import fcntl, subprocess, sys
lock = open(sys.argv[1], "a+")
fcntl.lockf(lock, fcntl.LOCK_EX)
apt = subprocess.Popen(["bash", sys.argv[2], "check"] + sys.argv[3:], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
said = []
for line in apt.stdout:
    said.append(line)
    if "Waiting for cache lock" in line:
        break
lock.close()
said += apt.stdout.readlines()
if apt.wait() != 0:
    sys.exit("apt-get gave up on the held lock:\n" + "".join(said))
print("apt-get waited for the lock and went on")
PY

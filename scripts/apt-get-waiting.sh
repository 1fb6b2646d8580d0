#!/usr/bin/env bash
# apt-get that waits while another program (unattended-upgrades, a second
# apt) holds the package database's lock, instead of failing at once.
# DPKG_LOCK_TIMEOUT: the longest wait in seconds (default 600).
set -euo pipefail
exec env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="${DPKG_LOCK_TIMEOUT:-600}" "$@"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs systemd-analyze verify on the guard's unit as the package installs it.
# $1: the unit; $2: the guard's installed path named in it; $3: a guard program to
# stand in for it (verify wants the ExecStart program to exist).
# Exits 77 (skipped) where systemd-analyze is missing.
set -euo pipefail
unit=$1 installed=$2 program=$3
command -v systemd-analyze >/dev/null || { echo "skipped: systemd-analyze is missing"; exit 77; }
grep -qx "ExecStart=$installed" "$unit" || { echo "FAIL: $unit does not start $installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|^ExecStart=$installed\$|ExecStart=$program|" "$unit" >"$work/kelda-guard.service"
# The manual page is checked where the package is: it is not installed here.
out=$(systemd-analyze verify --man=no "$work/kelda-guard.service" 2>&1) || { echo "FAIL: $out"; exit 1; }
[ -z "$out" ] || { echo "FAIL: systemd-analyze verify said: $out"; exit 1; }
echo "systemd-analyze verify: clean"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Validates the polkit action against polkit's own DTD (where polkitd installed it)
# and checks what pkexec relies on: the action id, the program it may run, the
# defaults and the German message. $1: the action file; $2: kelda-lock's installed path.
# Exits 77 (skipped) where xmllint is missing.
set -euo pipefail
file=$1 program=$2
command -v xmllint >/dev/null || { echo "skipped: xmllint is missing"; exit 77; }
if [ -f /usr/share/polkit-1/policyconfig-1.dtd ]; then
    xmllint --noout --nonet --dtdvalid /usr/share/polkit-1/policyconfig-1.dtd "$file"
else
    echo "polkit's DTD is missing; checking the form only"
    xmllint --noout --nonet "$file"
fi
value() { xmllint --nonet --xpath "$1" "$file"; }
failures=0
expect() { [ "$2" = "$3" ] || { echo "FAIL: $1 is '$2', not '$3'"; failures=$((failures + 1)); }; }
expect "the action id" "$(value 'string(/policyconfig/action/@id)')" org.example.kelda.lock.manage
expect "the program" "$(value 'string(//annotate[@key="org.freedesktop.policykit.exec.path"])')" "$program"
for who in allow_any allow_inactive allow_active; do
    expect "$who" "$(value "string(//defaults/$who)")" auth_admin_keep
done
[ -n "$(value 'string(//message[@xml:lang="de"])')" ] || { echo "FAIL: no German message"; failures=$((failures + 1)); }
[ -n "$(value 'string(//message[not(@xml:lang)])')" ] || { echo "FAIL: no English message"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "polkit action: valid"

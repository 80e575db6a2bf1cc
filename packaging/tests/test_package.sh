#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package, unpacks it into a throw-away root and checks what it
# holds: files, modes and links, control data, the programs started from that root,
# and lintian, desktop-file-validate, appstreamcli, man, systemd-analyze and xmllint
# on its contents.
# $1: the source folder. Exits 77 (skipped) where the Debian tools are missing.
set -euo pipefail
src=$(cd "$1" && pwd)

for tool in dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli man file readelf systemd-analyze xmllint; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

started=$SECONDS
deb=$("$src/scripts/build-package.sh" --no-setup 2>"${TMPDIR:-/tmp}/kelda-package-build.$$.log") || {
    tail -n 40 "${TMPDIR:-/tmp}/kelda-package-build.$$.log"; rm -f "${TMPDIR:-/tmp}/kelda-package-build.$$.log"
    echo "FAIL: the package was not built"; exit 1; }
rm -f "${TMPDIR:-/tmp}/kelda-package-build.$$.log"
echo "built $deb in $((SECONDS - started)) s"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
P=$root/usr/lib/kelda

# ---- control data ----------------------------------------------------------
field() { sed -n "s/^$1: //p" "$work/control/control"; }
check "package name" [ "$(field Package)" = kelda ]
check "architecture" [ "$(field Architecture)" = "$(dpkg --print-architecture)" ]
check "installed size" [ "$(field Installed-Size)" -gt 1000 ]
depends=$(field Depends)
for lib in libqt6widgets6 libqt6multimedia6 libqt6svg6 libjpeg62-turbo libgif7 libwmf-0.2-7 libatspi2.0-0 libsystemd0 libidn2-0 \
           libc6 fonts-urw-base35; do
    [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
# Nothing runs at install, upgrade or removal, and no file is a conffile: the
# package never touches what users keep in their own folders.
for script in preinst postinst prerm postrm config conffiles; do
    [ -e "$work/control/$script" ] && fail "the package has a $script"
done

# ---- files, modes, links ---------------------------------------------------
for f in keldaw32c keldaw32 fenraw32 kelda-lock kelda-opinion; do
    check "$f is an executable file in the program folder" [ -f "$P/$f" -a -x "$P/$f" ]
    check "/usr/bin/$f links into the program folder" [ "$(readlink "$root/usr/bin/$f")" = "../lib/kelda/$f" ]
    check "man page of $f" [ -f "$root/usr/share/man/man1/$f.1.gz" ]
done
for f in keldadecode kelda-guard; do
    check "$f is an executable file in the program folder" [ -f "$P/$f" -a -x "$P/$f" ]
done
check "kelda-guard has no link in /usr/bin" [ ! -e "$root/usr/bin/kelda-guard" ]
# The parental lock: the guard's unit where Debian 12 keeps units, and the polkit action
# that lets exactly the installed kelda-lock run as root.
unit=$root/lib/systemd/system/kelda-guard.service
check "the guard's unit, mode 644" [ -f "$unit" -a "$(stat -c %a "$unit")" = 644 ]
grep -qx 'ExecStart=/usr/lib/kelda/kelda-guard' "$unit" || fail "the unit does not start /usr/lib/kelda/kelda-guard"
# ... and the network layer's resolver beside it.
resolver_unit=$root/lib/systemd/system/kelda-resolver.service
check "the resolver's unit, mode 644" [ -f "$resolver_unit" -a "$(stat -c %a "$resolver_unit")" = 644 ]
action=$root/usr/share/polkit-1/actions/org.example.kelda.lock.policy
check "the polkit action, mode 644" [ -f "$action" -a "$(stat -c %a "$action")" = 644 ]
for f in libkeldalib.so libkeldalib_about.so keldaw32.html warden.html fenraw32.html deutsch.kld deutsch.fnd \
         alert.wav blacklst.txt user-files; do
    check "$f in the program folder, mode 644" [ -f "$P/$f" -a "$(stat -c %a "$P/$f")" = 644 ]
done
check "the per-user marker is empty" [ ! -s "$P/user-files" ]
check "the default blacklist has entries" [ "$(wc -l <"$P/blacklst.txt")" -gt 10000 ]
grep -q '^//pornhub\.com/'$'\r''$' "$P/blacklst.txt" || fail "the blacklist lacks //pornhub.com/"
outside=$(cd "$root" && find . -mindepth 1 -not -path './usr' -not -path './usr/*' \
    -not -path ./lib -not -path ./lib/systemd -not -path ./lib/systemd/system -not -path "./lib/systemd/system/kelda-guard.service" \
    -not -path "./lib/systemd/system/kelda-resolver.service")
[ -z "$outside" ] || fail "files outside /usr: $outside"
for program in keldaw32 fenraw32; do
    id=org.example.kelda.$program
    check "$id.desktop" [ -f "$root/usr/share/applications/$id.desktop" ]
    check "$id.svg" [ -f "$root/usr/share/icons/hicolor/scalable/apps/$id.svg" ]
    for size in 16 22 24 32 48 64 128 256; do
        png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
        file -b "$png" 2>/dev/null | grep -q "^PNG image data, $size x $size," || fail "$png is no $size-pixel PNG"
    done
done
for f in secondopinion.onnx secondopinion-LICENSE.txt; do
    check "$f in the program folder" [ -f "$P/$f" ]
done
for f in copyright changelog.Debian.gz; do
    check "doc/$f" [ -f "$root/usr/share/doc/kelda/$f" ]
done
grep -q "Universit. Toulouse 1 Capitole" "$root/usr/share/doc/kelda/copyright" || fail "copyright lacks the UT1 credit"
for f in "$P/keldaw32c" "$P/keldaw32" "$P/fenraw32" "$P/kelda-guard" "$P/kelda-lock" "$P/kelda-opinion" "$P/libkeldalib.so"; do
    rpath=$(readelf -d "$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    [ "$rpath" = '$ORIGIN' ] || fail "$f has the run path '$rpath'"
    readelf -S "$f" | grep -q '\.debug_info' && fail "$f is not stripped"
    readelf -d "$f" | grep -q 'BIND_NOW' || fail "$f is not linked with -z now"
done

# ---- the programs, started from the unpacked root --------------------------
home=$work/home
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
run_env=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen)
mkdir -p "$work/pictures"
cp "$src"/samples/* "$work/pictures/"
# The console scanner from a read-only current folder.
mkdir "$work/readonly" && chmod 555 "$work/readonly"
status=0
out=$(cd "$work/readonly" && "${run_env[@]}" "$root/usr/bin/keldaw32c" "$work/pictures" </dev/null 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "keldaw32c ended with $status: $out"
# Six pictures of the enabled types (".jpeg" is not one). The JPEG, GIF and WMF
# samples are found, so they were converted although the current folder may not be
# written.
grep -q '^Tested files    : 6$' <<<"$out" || fail "keldaw32c did not test six files: $out"
for picture in skin_ellipse.jpg rings.gif blocks.wmf; do
    grep -q "$picture probably pornographic content" <<<"$out" || fail "keldaw32c did not judge $picture: $out"
done
# A user whose home and current folder cannot be written, with no runtime folder: pictures
# are judged in memory, so the verdicts are those of a scan where everything is writable.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    chmod 755 "$work"
    chmod -R a+rX "$root" "$work/pictures"
    mkdir "$work/locked-home" && chmod 555 "$work/locked-home"
    verdicts() { grep 'probably pornographic' || true; }
    writable=$(cd "$work" && "${run_env[@]}" "$root/usr/bin/keldaw32c" "$work/pictures" /RPA- </dev/null 2>&1 | verdicts)
    status=0
    locked=$(cd "$work/readonly" && env -i PATH=/usr/bin:/bin HOME="$work/locked-home" LANG=C.UTF-8 \
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$root/usr/bin/keldaw32c" "$work/pictures" /RPA- \
        </dev/null 2>&1) || status=$?
    [ "$status" -eq 0 ] || fail "keldaw32c as nobody ended with $status: $locked"
    grep -q '^Tested files    : 6$' <<<"$locked" || fail "keldaw32c as nobody did not test six files: $locked"
    [ -n "$writable" ] && [ "$(verdicts <<<"$locked")" = "$writable" ] \
        || fail "keldaw32c as nobody in read-only folders judged otherwise: $locked"
fi
# The parental lock's programs start (their libraries are found) and answer.
out=$("${run_env[@]}" "$root/usr/bin/kelda-lock" help 2>&1) || fail "kelda-lock help: $out"
grep -q '^  protect USER' <<<"$out" || fail "kelda-lock help lacks protect: $out"
out=$("${run_env[@]}" "$P/kelda-guard" --help 2>&1) || fail "kelda-guard --help: $out"
# The windowed programs from their launchers' Exec lines, in the launcher's folder,
# until a termination signal ends them.
for program in keldaw32 fenraw32; do
    entry=$root/usr/share/applications/org.example.kelda.$program.desktop
    exec_line=$(sed -n 's/^Exec=//p' "$entry")
    dir=$(sed -n 's/^Path=//p' "$entry")
    dir=$root${dir:-/usr/lib/kelda}
    read -r -a words <<<"$exec_line"
    (cd "$dir" && exec "${run_env[@]}" "$root/usr/bin/${words[0]}" "${words[@]:1}") >"$work/$program.out" 2>&1 &
    pid=$!
    sleep 3
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid"
        status=0
        wait "$pid" || status=$?
        [ "$status" -eq 0 ] || fail "$program ended with $status after SIGTERM: $(cat "$work/$program.out")"
    else
        status=0
        wait "$pid" || status=$?
        fail "$program ended by itself ($status): $(cat "$work/$program.out")"
    fi
done
grep -q "alert.wav" "$work/keldaw32.out" && fail "keldaw32 from its launcher misses alert.wav: $(cat "$work/keldaw32.out")"

# ---- validators ------------------------------------------------------------
# Kept: initial-upload-closes-no-bugs (the package is not uploaded to Debian, so there
# is no bug that asks for it).
lintian_status=0
lintian_out=$(lintian --fail-on error --suppress-tags initial-upload-closes-no-bugs "$deb" 2>&1) || lintian_status=$?
lintian_out=$(grep -v 'running with root' <<<"$lintian_out" || true)
[ "$lintian_status" -eq 0 ] || fail "lintian ($lintian_status): $lintian_out"
[ -z "$lintian_out" ] || echo "lintian: $lintian_out"
for entry in "$root"/usr/share/applications/*.desktop; do
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate $entry: $out"
done
for data in "$root"/usr/share/metainfo/*.xml; do
    out=$(appstreamcli validate --no-net --pedantic "$data" 2>&1) || fail "appstreamcli $data: $out"
done
out=$("$src/parentallock/tests/verify_unit.sh" "$unit" /usr/lib/kelda/kelda-guard "$P/kelda-guard" 2>&1) \
    || fail "systemd-analyze verify: $out"
out=$("$src/parentallock/tests/validate_polkit.sh" "$action" /usr/lib/kelda/kelda-lock 2>&1) || fail "polkit action: $out"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "man $page: $out"
    LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -q "^EXIT STATUS" || fail "$page has no EXIT STATUS"
done

echo "checked in $((SECONDS - started)) s, $failures failure(s)"
[ "$failures" -eq 0 ]

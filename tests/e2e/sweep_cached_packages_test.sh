#!/usr/bin/env bash
# With Wine's own Windows Installer: a product folder that a setup left in
# C:\windows\Installer goes once its product is no longer installed and any
# setup of ours next installs successfully. Version 1 of a product, then
# version 2 (a major upgrade that removes version 1), each through its setup:
# version 1's folder goes, version 2's stays whole. Version 2 uninstalled,
# then another product's setup fails, is cancelled, and finally succeeds in a
# quiet run: only the success removes version 2's folder. Folders the
# launcher did not make, and what a link inside one of its folders points
# to, stay whole throughout.
source "$(dirname "$0")/lib.sh"
use_own_prefix

upgrade='{0F2A5EE0-0000-4000-8000-00000000AAAA}'
v1='{0F2A5EE0-0000-4000-8000-000000000001}'
v2='{0F2A5EE0-0000-4000-8000-000000000002}'
other='{0F2A5EE0-0000-4000-8000-000000000003}'
DEMO_VERSION=1.0.0 DEMO_UPGRADE_CODE="$upgrade" make_msi "Sweep Demo" "$v1" 1033 v1.msi
DEMO_VERSION=2.0.0 DEMO_UPGRADE_CODE="$upgrade" make_msi "Sweep Demo" "$v2" 1033 v2.msi
make_msi "Other Demo" "$other" 1033 other.msi
for name in v1 v2 other; do pack_setup "$E2E_TMP/setup-$name.exe" "$name.msi"; done
installer="$DRIVE_C/windows/Installer"

# Prints every file below a folder with its digest, without following links.
snapshot() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha256sum; find . -type l | sort); }

# run_setup NAME [ARGUMENTS...]: runs setup-NAME.exe, which must succeed.
run_setup() {
  local result setup="${SETUP_PATH:-$E2E_TMP/setup-$1.exe}"
  result=$(run_with_limit 180 "$setup" "${@:2}")
  [ "$result" = 0 ] || fail "setup of $1: exit code $result, expected 0 and no box"
}

run_setup v1
uninstall_string "$v1" >/dev/null || fail "version 1 is not registered"
[ -f "$installer/$v1/main.msi" ] || fail "version 1's package is not kept"
pass "version 1 installed, its folder kept"

# A folder of the same shape that the launcher did not make, for a product
# that was never installed; and a folder of the launcher's (its marker copied
# from version 1's folder), for a product that is gone, holding a link to a
# folder outside. Wine 8 cannot make a junction, but shows a Unix symbolic
# link to a folder as a reparse point, as Windows shows a junction.
foreign='{0F2A5EE0-0000-4000-8000-0000000000F1}'
linked='{0F2A5EE0-0000-4000-8000-0000000000F2}'
mkdir "$installer/$foreign"
cp "$E2E_TMP/msi/other.msi" "$installer/$foreign/main.msi"
marker=$(cd "$installer/$v1" && ls | grep -v -e '^main\.msi$' -e '^v1\.cab$')
[ "$(echo "$marker" | wc -l)" = 1 ] ||
  fail "version 1's folder holds more than the package, cabinet and marker: $(ls "$installer/$v1")"
mkdir -p "$installer/$linked" "$DRIVE_C/outside/inner"
cp "$installer/$v1/$marker" "$installer/$linked/"
echo "precious" > "$DRIVE_C/outside/precious.txt"
echo "inner" > "$DRIVE_C/outside/inner/file.txt"
ln -s "$DRIVE_C/outside" "$installer/$linked/link"
foreign_before=$(snapshot "$installer/$foreign")
outside_before=$(snapshot "$DRIVE_C/outside")

check_untouched() {
  [ "$(snapshot "$installer/$foreign")" = "$foreign_before" ] || fail "$1: the folder without the marker changed"
  [ "$(snapshot "$DRIVE_C/outside")" = "$outside_before" ] || fail "$1: the folder behind the link changed"
  [ -L "$installer/$linked/link" ] || [ ! -e "$installer/$linked" ] || fail "$1: the link was replaced"
}

# Version 2's setup runs from a downloads folder where an msi.dll was
# planted: the sweep asks the system's own msi.dll.
downloads="$DRIVE_C/Downloads"
mkdir -p "$downloads"
cp "$E2E_TMP/setup-v2.exe" "$MSISTUB_BUILD/tools/planted/MSI.dll" "$downloads/"
ls -a "$downloads" >/dev/null  # settles access times, see use_own_prefix
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d};msi=n,b" SETUP_PATH='C:\Downloads\setup-v2.exe' run_setup v2
[ ! -e "$downloads/MSI.dll.loaded" ] || fail "the launcher loaded the planted msi.dll"
uninstall_string "$v2" >/dev/null || fail "version 2 is not registered"
! uninstall_string "$v1" >/dev/null || fail "the major upgrade left version 1 registered"
[ ! -e "$installer/$v1" ] ||
  fail "version 1's folder stays after the upgrade: $(ls -A "$installer/$v1" | tr '\n' ' ')"
cmp -s "$installer/$v2/main.msi" "$E2E_TMP/msi/v2.msi" || fail "version 2's package is not whole"
cmp -s "$installer/$v2/v2.cab" "$E2E_TMP/msi/v2.cab" || fail "version 2's cabinet is not whole"
[ -f "$installer/$v2/$marker" ] || fail "version 2's folder lost its marker"
check_untouched "after version 2"
pass "after the upgrade version 1's folder is gone, version 2's whole; other folders untouched"

"$WINE_RUN" msiexec /x "$v2" /qn >/dev/null 2>&1 || fail "msiexec /x of version 2 failed"
! uninstall_string "$v2" >/dev/null || fail "version 2 is still registered after msiexec /x"
[ -d "$installer/$v2" ] || fail "uninstalling removed version 2's folder by itself"

# A failed and a cancelled installation (the test installer's exit codes)
# sweep nothing, and take their own marked folder with them.
use_test_installer
for exit_code in 1603 1602; do
  result=$(MSISTUB_TEST_INSTALLER_EXIT=$exit_code run_with_limit 60 "$E2E_TMP/setup-other.exe")
  [ "$result" = "$exit_code" ] || fail "exit code $result, expected $exit_code"
  cmp -s "$installer/$v2/main.msi" "$E2E_TMP/msi/v2.msi" || fail "installer exit $exit_code swept version 2's folder"
  [ ! -e "$installer/$other" ] ||
    fail "installer exit $exit_code left its folder: $(ls -A "$installer/$other" | tr '\n' ' ')"
  check_untouched "installer exit $exit_code"
  pass "installer exit $exit_code: nothing swept, its own folder removed with its marker"
done

# A run of version 1's setup (a product no longer installed) waits in the
# test installer, holding its folder, while the quiet run below sweeps: its
# folder stays as the run has it; cancelled, the run then removes it itself.
rm -f "$DRIVE_C/hold" "$INSTALLER_LOG"
MSISTUB_TEST_INSTALLER_WAIT_FOR='C:\hold' MSISTUB_TEST_INSTALLER_EXIT=1602 \
  run_with_limit 120 "$E2E_TMP/setup-v1.exe" > "$E2E_TMP/held-code" &
held=$!
for _ in $(seq 1 600); do [ -s "$INSTALLER_LOG" ] && break; sleep 0.05; done
[ -s "$INSTALLER_LOG" ] && [ -f "$installer/$v1/main.msi" ] || fail "the held run did not reach the installer"
held_before=$( (cd "$installer/$v1" && find . | sort) )
unset WINEDLLOVERRIDES MSISTUB_TEST_INSTALLER_LOG

# Wine's own msiexec again; a quiet run sweeps as well.
run_setup other /qn
[ "$( (cd "$installer/$v1" && find . | sort) )" = "$held_before" ] ||
  fail "the sweep changed the folder of a running run: $(ls -AR "$installer/$v1")"
cmp -s "$installer/$v1/main.msi" "$E2E_TMP/msi/v1.msi" || fail "the held run's package is not whole"
touch "$DRIVE_C/hold"
wait "$held" || true
[ "$(cat "$E2E_TMP/held-code")" = 1602 ] || fail "the held run: exit code $(cat "$E2E_TMP/held-code"), expected 1602"
[ ! -e "$installer/$v1" ] || fail "the held run left its folder: $(ls -A "$installer/$v1" | tr '\n' ' ')"
pass "a folder held by a running run is kept by another run's sweep, then removed by its own clean-up"
uninstall_string "$other" >/dev/null || fail "the other product is not registered"
[ ! -e "$installer/$v2" ] ||
  fail "version 2's folder stays after its uninstallation: $(ls -A "$installer/$v2" | tr '\n' ' ')"
cmp -s "$installer/$other/main.msi" "$E2E_TMP/msi/other.msi" || fail "the other product's package is not whole"
check_untouched "after the other product"
# Wine removes a link only by deleting what it points to, so the launcher
# leaves it there, and with it the folder holding it.
[ -f "$installer/$linked/$marker" ] || [ ! -e "$installer/$linked" ] ||
  fail "the folder holding the link lost its marker but stays"
pass "after uninstalling version 2 and a quiet run of another setup, version 2's folder is gone"

#!/usr/bin/env bash
# What the launcher leaves behind, by the installer's exit code and whether
# the product is registered afterwards. A test installer stands in for
# msiexec.exe; each row uses a product (and package) of its own, so the rows
# share the prefix without seeing each other's registration. The launcher exits with
# the installer's code and shows no box (a box would hold it until the limit).
source "$(dirname "$0")/lib.sh"
use_own_prefix
use_test_installer

# exit code | registered: no, before (the run), by (the installer) | files: kept or deleted
rows=(
  "1602 no     deleted"
  "3010 no     deleted"
  "3010 by     kept"
  "1602 before kept"
  "0    no     kept"
)

for i in "${!rows[@]}"; do
  read -r exit_code registered files <<< "${rows[$i]}"
  row="exit $exit_code, registered $registered"
  code=$(printf '{4B2F1D66-8E32-4C9F-A041-%012d}' "$i")
  make_msi "Cleanup Demo" "$code" 1033 "demo-$i.msi"
  pack_setup "$E2E_TMP/setup-$i.exe" "demo-$i.msi"
  [ "$registered" = before ] && register_product "$code"
  registers=""
  [ "$registered" = by ] && registers="$code"

  rm -f "$INSTALLER_LOG"
  result=$(MSISTUB_TEST_INSTALLER_EXIT=$exit_code MSISTUB_TEST_INSTALLER_REGISTERS=$registers \
    run_with_limit 60 "$E2E_TMP/setup-$i.exe")
  [ "$result" = "$exit_code" ] || fail "$row: exit code $result, expected $exit_code and no box"
  [ "$(wc -l < "$INSTALLER_LOG")" = 1 ] || fail "$row: the installer did not run exactly once"

  folder="$DRIVE_C/windows/Installer/$code"
  if [ "$files" = kept ]; then
    cmp -s "$folder/main.msi" "$E2E_TMP/msi/demo-$i.msi" || fail "$row: main.msi was not kept"
    cmp -s "$folder/demo-$i.cab" "$E2E_TMP/msi/demo-$i.cab" || fail "$row: the cabinet was not kept"
  else
    [ ! -e "$folder" ] || fail "$row: $(ls -A "$folder" | tr '\n' ' ')left in a folder that should be removed"
  fi
  pass "$row: exit code $exit_code, files $files"
done

# The cached copy of an installed product survives every run that does not
# succeed: version 1.0.0 installed (and registered with Windows Installer by
# the test installer), then version 1.0.1's setup fails (1603) and is
# cancelled (1602): the folder is back byte for byte each time.
code='{4B2F1D66-8E32-4C9F-A041-0000000000AA}'
for version in 1.0.0 1.0.1; do
  DEMO_VERSION=$version bash "$MSISTUB_SOURCE/scripts/make-demo-msi.sh" "$E2E_TMP/v$version" "Cached Demo" "$code" 1033 \
    product.msi >/dev/null
  pack_setup "$E2E_TMP/cached-$version.exe" "../v$version/product.msi"
done
package_code() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
folder="$DRIVE_C/windows/Installer/$code"
snapshot() { (cd "$folder" && find . -type f -print0 | sort -z | xargs -0r sha256sum); }
result=$(MSISTUB_TEST_INSTALLER_REGISTERS="$code" \
  MSISTUB_TEST_INSTALLER_PACKAGE_CODE="$(package_code "$E2E_TMP/v1.0.0/product.msi")" \
  run_with_limit 60 "$E2E_TMP/cached-1.0.0.exe")
[ "$result" = 0 ] || fail "version 1.0.0: exit code $result, expected 0"
cached=$(snapshot)
cmp -s "$folder/main.msi" "$E2E_TMP/v1.0.0/product.msi" || fail "version 1.0.0's package is not cached"
for exit_code in 1603 1602; do
  result=$(MSISTUB_TEST_INSTALLER_EXIT=$exit_code run_with_limit 60 "$E2E_TMP/cached-1.0.1.exe")
  [ "$result" = "$exit_code" ] || fail "version 1.0.1, installer exit $exit_code: exit code $result"
  [ "$(snapshot)" = "$cached" ] || fail "installer exit $exit_code: the cached copy changed: $(ls -AR "$folder")"
  pass "installer exit $exit_code over a cached copy: the copy is back byte for byte"
done

# Killed while the installer runs (the previous files aside); the installer
# finishes after the launcher died and registers version 1.0.1's package.
# The next run for the product keeps that package, whole, before anything
# else, and removes the previous one.
# The installer's log of the runs above goes: the kill waits for this run's
# installer to have started, not only for its files to be aside.
rm -f "$DRIVE_C/go" "$DRIVE_C/installer-done" "$INSTALLER_LOG"
MSISTUB_TEST_INSTALLER_WAIT_FOR='C:\go' MSISTUB_TEST_INSTALLER_DONE='C:\installer-done' MSISTUB_TEST_INSTALLER_REGISTERS="$code" \
  MSISTUB_TEST_INSTALLER_PACKAGE_CODE="$(package_code "$E2E_TMP/v1.0.1/product.msi")" MSISTUB_TEST_INSTALLER_VERSION=1.0.1 \
  run_with_limit 60 "$E2E_TMP/cached-1.0.1.exe" > "$E2E_TMP/kill-code" &
runner=$!
for _ in $(seq 1 1000); do [ -d "$folder/msistub.previous" ] && [ -s "$INSTALLER_LOG" ] && break; sleep 0.05; done
launcher=$(pgrep -f '^[^ ]*cached-1\.0\.1\.exe' | head -n 1 || true)
[ -n "$launcher" ] && [ -d "$folder/msistub.previous" ] && [ -s "$INSTALLER_LOG" ] ||
  fail "the launcher did not reach the installer with files aside"
kill -9 "$launcher"
touch "$DRIVE_C/go"
wait "$runner" || true
# The installer outlives the launcher: the next run starts once it has
# registered the product and ended.
for _ in $(seq 1 600); do [ -s "$DRIVE_C/installer-done" ] && break; sleep 0.1; done
[ -s "$DRIVE_C/installer-done" ] || fail "the installer did not end after the launcher was killed"
for _ in $(seq 1 100); do pgrep -fi 'system32.msiexec\.exe' >/dev/null || break; sleep 0.1; done
result=$(MSISTUB_TEST_INSTALLER_EXIT=1638 run_with_limit 60 "$E2E_TMP/cached-1.0.0.exe")
[ "$result" = 1638 ] || fail "after the kill: exit code $result, expected 1638"
cmp -s "$folder/main.msi" "$E2E_TMP/v1.0.1/product.msi" && cmp -s "$folder/product.cab" "$E2E_TMP/v1.0.1/product.cab" ||
  fail "after the kill: the folder does not hold version 1.0.1's package, which is registered"
[ ! -e "$folder/msistub.previous" ] && [ ! -e "$folder/msistub.added" ] || fail "after the kill: files are still aside"
[ "$(ls -A "$folder" | grep -vc msistub.marker)" = 2 ] || fail "after the kill: more than one package: $(ls -A "$folder")"
pass "killed while files were aside: the next run keeps the registered package, whole, and only it"

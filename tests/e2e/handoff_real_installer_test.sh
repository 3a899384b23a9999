#!/usr/bin/env bash
# The whole chain with Wine's own Windows Installer: the packed setup, run
# with no arguments, installs the product, which registers itself; the
# extracted package and cabinet stay in the product folder under
# C:\windows\Installer; the launcher shows nothing and exits with 0.
# The product carries a file of random bytes, so its cabinet cannot be
# compressed and the launcher makes it in place inside its own image.
source "$(dirname "$0")/lib.sh"
use_own_prefix

code='{3A1E0C55-7D21-4B8E-9F30-6C2A1B4D5E01}'
head -c 3000000 /dev/urandom > "$E2E_TMP/noise.bin"
make_msi "Handoff Demo" "$code" 1033 demo.msi "$E2E_TMP/noise.bin"
pack_setup "$E2E_TMP/setup.exe" demo.msi
"$MSISTUB_PACK" list "$E2E_TMP/setup.exe" | grep -Eq "id 1001 +data 30[0-9]{5} bytes" ||
  fail "the cabinet was not stored in blocks: $("$MSISTUB_PACK" list "$E2E_TMP/setup.exe")"

# A box would keep the launcher waiting until the limit.
result=$(run_with_limit 120 "$E2E_TMP/setup.exe")
[ "$result" = 0 ] || fail "exit code $result, expected 0 and no box"
pass "installed with exit code 0, no box"

installed="$DRIVE_C/Program Files/Handoff Demo/readme.txt"
[ -f "$installed" ] || fail "the product's file is not installed"
grep -q "Installed by Handoff Demo" "$installed" || fail "the installed file has the wrong content"
cmp -s "$DRIVE_C/Program Files/Handoff Demo/noise.bin" "$E2E_TMP/noise.bin" ||
  fail "the file of random bytes is not installed as it was packed"
pass "the product's files are installed"

uninstall=$(uninstall_string "$code") || fail "no UninstallString under the product's Uninstall key"
[ -n "$uninstall" ] || fail "the UninstallString is empty"
pass "the Uninstall key holds an UninstallString ($uninstall)"

folder="$DRIVE_C/windows/Installer/$code"
cmp -s "$folder/main.msi" "$E2E_TMP/msi/demo.msi" || fail "main.msi is not kept as extracted"
cmp -s "$folder/demo.cab" "$E2E_TMP/msi/demo.cab" || fail "the cabinet is not kept as extracted"
pass "the extracted package and cabinet stay in C:\\windows\\Installer\\$code"

# A product's life: version 1.0.1 under the same product code, with its own
# package code (a minor update), then version 1.0.0 again (a downgrade).
find_temp_folder
registered_version() {
  "$WINE_RUN" reg query "$UNINSTALL_KEY\\$code" /v DisplayVersion /reg:64 2>/dev/null | tr -d '\r' |
    sed -n 's/.*DisplayVersion *REG_SZ *//p'
}
newest_log() { ls -t "$TEMP_FOLDER/$1"_*.log | head -n 1; }
[ "$(registered_version)" = 1.0.0 ] || fail "version 1.0.0 is not the one registered: '$(registered_version)'"
DEMO_VERSION=1.0.1 make_msi "Handoff Demo" "$code" 1033 minor.msi "$E2E_TMP/noise.bin"
pack_setup "$E2E_TMP/minor.exe" minor.msi
result=$(run_with_limit 120 "$E2E_TMP/minor.exe" /qn)
[ "$result" = 0 ] || fail "minor update: exit code $result, expected 0"
[ "$(registered_version)" = 1.0.1 ] || fail "minor update: '$(registered_version)' registered, expected 1.0.1"
cmp -s "$folder/main.msi" "$E2E_TMP/msi/minor.msi" || fail "minor update: the cached package is not 1.0.1's"
log=$(newest_log minor)
for text in "this package: version 1.0.1" "a minor update" "argument added for the minor update: REINSTALL=ALL" \
  "argument added for the minor update: REINSTALLMODE=vomus"; do
  grep -qF "$text" "$log" || fail "minor update: the log lacks '$text':"$'\n'"$(cat "$log")"
done
pass "minor update: exit code 0, 1.0.1 registered, its package cached, the log names the update"

before=$(cd "$folder" && sha256sum ./*)
result=$(run_with_limit 120 "$E2E_TMP/setup.exe" /qn)
[ "$result" = 1638 ] || fail "downgrade: exit code $result, expected 1638"
[ "$(registered_version)" = 1.0.1 ] || fail "downgrade: '$(registered_version)' registered, expected 1.0.1"
[ "$(cd "$folder" && sha256sum ./*)" = "$before" ] || fail "downgrade: the product folder changed"
grep -qF "not a higher version: nothing added" "$(newest_log setup)" || fail "downgrade: the log does not say why"
pass "downgrade: exit code 1638, 1.0.1 still registered, its cached package byte for byte"

# The caller's own REINSTALLMODE is passed on unchanged; only REINSTALL=ALL
# is added. Without "v" Windows Installer does not take the new package
# (1638), and the cached package stays 1.0.1's.
DEMO_VERSION=1.0.2 make_msi "Handoff Demo" "$code" 1033 minor2.msi "$E2E_TMP/noise.bin"
pack_setup "$E2E_TMP/minor2.exe" minor2.msi
before=$(cd "$folder" && sha256sum ./*)
result=$(run_with_limit 120 "$E2E_TMP/minor2.exe" /qn REINSTALLMODE=amus)
[ "$result" = 1638 ] || fail "minor update with REINSTALLMODE=amus: exit code $result, expected 1638"
[ "$(registered_version)" = 1.0.1 ] || fail "minor update with REINSTALLMODE=amus: 1.0.1 is no longer registered"
# Every file that stood there is back byte for byte (1.0.2's own cabinet,
# added where nothing stood, stays: the product is registered).
after=$(cd "$folder" && sha256sum ./*)
while read -r line; do
  grep -qxF "$line" <<<"$after" || fail "the refused minor update did not put back: $line"
done <<<"$before"
log=$(newest_log minor2)
grep -qF "argument added for the minor update: REINSTALL=ALL" "$log" || fail "REINSTALL=ALL was not added"
! grep -qF "REINSTALLMODE=vomus" "$log" || fail "REINSTALLMODE=vomus was added beside the caller's own"
grep -qF "and 3 argument(s)" "$log" || fail "the installer did not get the caller's two arguments and one added"
pass "a caller's REINSTALLMODE=amus is passed unchanged, REINSTALL=ALL added; refused, the previous files back"

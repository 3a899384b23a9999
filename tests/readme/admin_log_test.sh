#!/usr/bin/env bash
# The README's sample logs ("Logs for administrators") are what the launcher
# writes: each run the README names is made here, under Wine with its own
# Windows Installer, and its log must read line for line as the README shows
# it, but for what changes from run to run (times, sizes, digests, the key).
# MSISTUB_README_LOG_OUT=DIR keeps the two logs there, for updating the README.
source "$(dirname "$0")/../e2e/lib.sh"

readme="$MSISTUB_SOURCE/README.md"
export LC_ALL=en_US.UTF-8
use_own_prefix
# The sample logs show stage times as an administrator's machine has them:
# on Xvfb without a window manager, Wine spends 2 s closing a managed window.
"$WINE_RUN" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1

# The fenced block that follows the README line holding MARKER.
readme_block() {
  marker="$1" awk 'index($0, ENVIRON["marker"]) { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}
# What changes from run to run becomes a placeholder.
normalize() {
  sed -E -e 's/^ *[0-9]+ ms  /T ms  /' -e 's/[0-9]+ ms/N ms/g' -e 's/[0-9a-f]{64}/HEX/g' \
    -e 's/[0-9]+ bytes/N bytes/g' \
    -e 's/_[0-9]{14}(_[0-9]+)?\.log/_STAMP.log/g' "$1"
}
# compare NAME LOG MARKER: the README's block after MARKER against LOG.
compare() {
  local name="$1" log="$2" marker="$3"
  [ -n "${MSISTUB_README_LOG_OUT:-}" ] && mkdir -p "$MSISTUB_README_LOG_OUT" && cp "$log" "$MSISTUB_README_LOG_OUT/$name.log"
  readme_block "$marker" > "$E2E_TMP/$name.readme"
  [ -s "$E2E_TMP/$name.readme" ] || fail "the README has no sample log after '$marker'"
  normalize "$E2E_TMP/$name.readme" > "$E2E_TMP/$name.readme.n"
  normalize "$log" > "$E2E_TMP/$name.log.n"
  diff -u "$E2E_TMP/$name.readme.n" "$E2E_TMP/$name.log.n" >&2 ||
    fail "the README's $name log is not what the launcher writes (diff above: README first)"
}

code='{6F1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8}'
make_msi "Your Product" "$code" 1033 product.msi
make_msi "Your Product" '{6F1A2B3C-4D5E-4F60-8172-93A4B5C6D7E9}' 1041 product-ja.msi
mkdir -p "$DRIVE_C/Downloads" "$DRIVE_C/logs"
pack_setup "$DRIVE_C/Downloads/setup.exe" product.msi
pack_setup "$DRIVE_C/Downloads/setup-ja.exe" product-ja.msi

# A successful run, with msiexec's own log switch and a secret property.
result=$(run_with_limit 180 "$DRIVE_C/Downloads/setup.exe" /qn ADMINPASSWORD=secret /l*v 'C:\logs\install.log')
[ "$result" = 0 ] || fail "the successful run ended with $result"
compare successful "$DRIVE_C/logs/install.setup.log" 'from `C:\logs\install.setup.log`'
pass "the README's log of a successful run is the launcher's"

# A failed run: a setup with a Japanese package only, started by hand on an
# English system.
result=$(run_with_box 120 "$DRIVE_C/Downloads/setup-ja.exe")
[ "$result" = 13 ] || fail "the failed run ended with $result"
log=$(find "$DRIVE_C/users" -name 'setup-ja_*.log' -print -quit)
[ -f "$log" ] || fail "the failed run left no log in the temporary folder"
compare failed "$log" 'from `%TEMP%\setup-ja_'
pass "the README's log of a failed run is the launcher's"

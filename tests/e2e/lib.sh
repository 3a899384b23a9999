# Shared helpers of the end-to-end tests. Each test script sources this file.
set -euo pipefail

: "${MSISTUB_EXE:?}" "${WINE_RUN:?}"
E2E_TMP=$(mktemp -d "${MSISTUB_BUILD:-/tmp}/e2e.XXXXXX")
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display; run the tests under xvfb-run" >&2; exit 1; }

# Ends the Wine processes of the test's own prefix, if it made one.
stop_own_prefix() {
  if [ -n "${OWN_PREFIX:-}" ]; then WINEPREFIX="$OWN_PREFIX" wineserver -k >/dev/null 2>&1 || true; fi
}

finish() {
  stop_own_prefix
  rm -rf "$E2E_TMP"
}
trap finish EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

REPORT_EXIT_CODE="$MSISTUB_BUILD/tools/report_exit_code.exe"

# Runs the launcher (or any Windows program) with a time limit and prints its
# full exit code (Wine gives the shell only its low 8 bits). A launcher that
# waits on a box it should not show runs into the limit: "timeout".
run_with_limit() {
  local seconds="$1"; shift
  local output
  set +e
  output=$(timeout "$seconds" "$WINE_RUN" "$REPORT_EXIT_CODE" "$@" 2>/dev/null | tr -d '\r')
  local status=$?
  set -e
  if [ "$status" = 124 ]; then echo timeout; else echo "${output##*$'\n'}"; fi
}

# Waits up to $2 seconds for a top-level window whose title is exactly $1;
# prints its X window id.
wait_for_window() {
  local title="$1" seconds="${2:-30}" id=""
  for _ in $(seq 1 $((seconds * 4))); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.25
  done
  return 1
}

# Gives the test a Wine prefix of its own, a copy of a base prefix that the
# first test to ask makes under a lock, so that no test sees the registry
# entries, installed products or replaced programs of another. Sets DRIVE_C.
# Called again, it starts over with a fresh copy.
use_own_prefix() {
  local base="$MSISTUB_BUILD/e2e-base-prefix"
  "$MSISTUB_SOURCE/scripts/wine-prefix.sh" "$base"
  stop_own_prefix
  OWN_PREFIX="$E2E_TMP/prefix"
  rm -rf "$OWN_PREFIX"
  cp -a "$base" "$OWN_PREFIX"
  export WINEPREFIX="$OWN_PREFIX" MSISTUB_WINEPREFIX="$OWN_PREFIX"
  DRIVE_C="$OWN_PREFIX/drive_c"
  # Wine links Desktop, Documents and the like to the Linux home folder: made
  # real folders here, whatever the launcher puts there stays in the prefix.
  local link
  for link in "$DRIVE_C"/users/*/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
  done
  # The copy keeps the base's access times, so the first listing of a folder
  # changes its access time. Wine's shell puts that time into a folder's item
  # id, and the folder browser then fails to find a folder it listed before:
  # list every folder once now.
  find "$DRIVE_C" >/dev/null
  # One server and one desktop for the whole test. Otherwise each run starts
  # both anew, and a launcher and a driver that start together race to make
  # the desktop: under load they can end up on different ones, and the driver
  # then never sees the launcher's box.
  wineserver -p
  "$WINE_RUN" "$DRIVER" --timeout 0 wait-gone message >/dev/null 2>&1 || true
}

# Sets TEMP_FOLDER to the Unix path of the temporary folder the launcher's
# runs see (%TEMP%), where each run leaves its log, and RUN_LOG_NAME to a
# find -regex for such a log in it.
find_temp_folder() {
  local windows
  windows=$("$WINE_RUN" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r' | tail -n 1)
  windows="${windows#[Cc]:\\}"
  TEMP_FOLDER="$DRIVE_C/${windows//\\//}"
  RUN_LOG_NAME="$TEMP_FOLDER/[^/]+_[0-9]{14}(_[0-9]+)?\.log"
}

# Puts test-msiexec.exe in place of system32\msiexec.exe; Wine starts the
# file only when told to prefer it to its built-in program. What it received
# lands in $INSTALLER_LOG, one command line per run.
use_test_installer() {
  cp "$MSISTUB_BUILD/tools/test-msiexec.exe" "$DRIVE_C/windows/system32/msiexec.exe"
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;msiexec.exe=n,b"
  export MSISTUB_TEST_INSTALLER_LOG='C:\installer.log'
  INSTALLER_LOG="$DRIVE_C/installer.log"
}

# make_msi NAME PRODUCT_CODE LANGUAGE FILE [EXTRA_FILE]: a real x64 MSI with
# its external cabinet, in $E2E_TMP/msi; EXTRA_FILE is installed too.
make_msi() {
  bash "$MSISTUB_SOURCE/scripts/make-demo-msi.sh" "$E2E_TMP/msi" "$@" >/dev/null
}

# pack_setup OUT MSI_FILE... [-- PACK_OPTIONS...]: packs MSIs of $E2E_TMP/msi
# into the setup file OUT with the development key.
pack_setup() {
  local out="$1"; shift
  local msis=() options=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do msis+=("$E2E_TMP/msi/$1"); shift; done
  [ $# -gt 0 ] && shift && options=("$@")
  "${MSISTUB_PACK:?}" pack --stub "$MSISTUB_EXE" --key "$MSISTUB_DEV_PRIVATE_KEY" --out "$out" --force \
    "${options[@]}" "${msis[@]}" >/dev/null
}

UNINSTALL_KEY='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall'

# A GUID as Windows Installer keeps it in the registry: each group's hex
# digits reversed (the last two groups byte by byte), no braces or dashes.
squashed_guid() {
  local g="${1//[\{\}-]/}" out="" i
  for part in "${g:0:8}" "${g:8:4}" "${g:12:4}"; do out+=$(echo "$part" | rev); done
  for ((i = 16; i < 32; i += 2)); do out+="${g:$((i + 1)):1}${g:$i:1}"; done
  echo "$out"
}

# Registers a product as an installation would: with Windows Installer, per
# machine (its product key and install properties), and an UninstallString
# under its Uninstall key in the 64-bit view.
register_product() {
  local squashed
  squashed=$(squashed_guid "$1")
  "$WINE_RUN" reg add "HKLM\\SOFTWARE\\Classes\\Installer\\Products\\$squashed" /v ProductName /d "Test product" /f \
    /reg:64 >/dev/null 2>&1
  "$WINE_RUN" reg add \
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\$squashed\\InstallProperties" \
    /v WindowsInstaller /t REG_DWORD /d 1 /f /reg:64 >/dev/null 2>&1
  "$WINE_RUN" reg add "$UNINSTALL_KEY\\$1" /v UninstallString /d "MsiExec.exe /X$1" /f /reg:64 >/dev/null 2>&1
}

# Prints the product's UninstallString; fails when there is none.
uninstall_string() {
  local line
  line=$("$WINE_RUN" reg query "$UNINSTALL_KEY\\$1" /v UninstallString /reg:64 2>/dev/null | tr -d '\r' |
    grep UninstallString) || return 1
  echo "${line#*REG_*SZ    }"
}

DRIVER="$MSISTUB_BUILD/msistub-driver.exe"

# run_with_box SECONDS PROGRAM [ARGUMENTS...]: runs the launcher, waits for its
# message box, writes the box's caption and text (UTF-8) to $E2E_TMP/box,
# presses OK and prints the launcher's exit code. Fails when no box appears,
# and then tells on stderr how the launcher ended and what the driver said.
run_with_box() {
  local seconds="$1"; shift
  run_with_limit "$seconds" "$@" > "$E2E_TMP/box-code" &
  local launcher=$!
  if ! "$WINE_RUN" "$DRIVER" --timeout "$seconds" message 2> "$E2E_TMP/box-driver" | tr -d '\r' \
      > "$E2E_TMP/box" || [ ! -s "$E2E_TMP/box" ]; then
    wait "$launcher" || true
    echo "no box: the launcher ended with exit code '$(cat "$E2E_TMP/box-code")';" \
      "the driver said: $(tr -d '\r' < "$E2E_TMP/box-driver" | tail -n 5)" >&2
    return 1
  fi
  "$WINE_RUN" "$DRIVER" press ok >/dev/null 2>&1
  wait "$launcher"
  cat "$E2E_TMP/box-code"
}

# damage_stored_payload IN OUT ENTRIES: copies the setup IN to OUT with one
# bit flipped in the data of the largest of the last ENTRIES entries of its
# chain (the whole chain of an unsigned setup packed with one package and
# its cabinet: 3), inside its first stored block, so that its content no
# longer has its signed digest. The payload must be stored (random bytes).
damage_stored_payload() {
  python3 - "$@" <<'PY'
import struct, sys
source, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = bytearray(open(source, "rb").read())
end, largest = len(data), None
for _ in range(count):
    entry_id, signature, length = struct.unpack("<III", data[end - 12:end])
    start = end - 28 - signature - length
    if largest is None or length > largest[1]:
        largest = (start, length)
    end = start
start, length = largest
# Past the zlib header (2 bytes) and the stored block's own (5 bytes).
if (data[start + 2] >> 1) & 3 != 0 or length < 200:
    sys.exit("the largest payload is not stored")
data[start + 2 + 5 + 100] ^= 0x10
open(out, "wb").write(data)
PY
}

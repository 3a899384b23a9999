#!/usr/bin/env bash
# Every run leaves a log an administrator can read afterwards, and the log
# never changes the run:
# - a successful run logs, beside the installer's own log (/l*v PATH), the
#   chosen package line, each verified entry, each file written with its
#   size and SHA-256, the installer's start and exit code, and NAME=*** in
#   place of every property value; the arguments reach msiexec unchanged;
# - without a log switch the log goes to the temporary folder, named after
#   the setup and the time;
# - a setup without a package for the user's language: box 101 and exit 13
#   as before, and the log says no line fits the language;
# - a damaged payload: exit 13, the log names the entry that failed;
# - a product folder whose file another run holds: /qn ends with 1618, the
#   log names the file; without a quiet switch the browser opens as before;
# - a temporary folder that cannot be written, and links planted at the
#   log's names: the run ends exactly as it does otherwise, nothing is
#   written through a link;
# - every failed run's log ends with one plain line that says what happened
#   and what to do (a setup cut short, a damaged one, a missing language, a
#   held or unwritable product folder), and a log folder (/l*v) that does
#   not exist is named in the temporary folder's log with why.
source "$(dirname "$0")/lib.sh"
use_own_prefix
use_test_installer

code='{3B6F2C81-5D47-4E19-A2C8-7F0D1E6A9B25}'
head -c $((1 << 20)) /dev/urandom > "$E2E_TMP/noise.bin"
make_msi "Run Log Demo" "$code" 1033 demo.msi "$E2E_TMP/noise.bin"
make_msi "Run Log Demo JA" "$code" 1041 ja.msi
pack_setup "$E2E_TMP/setup.exe" demo.msi
pack_setup "$E2E_TMP/japanese-only.exe" ja.msi
folder="$DRIVE_C/windows/Installer/$code"
export LC_ALL=en_US.UTF-8

find_temp_folder
temp_dir="$TEMP_FOLDER"
[ -d "$temp_dir" ] || fail "the temporary folder $temp_dir is not there"

# has LOG TEXT...: each text stands in the log, on some line.
has() {
  local log="$1"; shift
  local text
  for text in "$@"; do grep -qF -- "$text" "$log" || fail "$log lacks '$text':"$'\n'"$(cat "$log")"; done
}
# ends_with LOG TEXT: the log's last line, after its time, is TEXT.
ends_with() {
  local last
  last=$(tail -n 1 "$1" | sed 's/^ *[0-9]* ms  //')
  [ "$last" = "$2" ] || fail "$1 ends with '$last', not '$2'"
}
# Every line begins with the milliseconds since the start.
check_lines() {
  local bad
  bad=$(grep -vE '^ *[0-9]+ ms  [^ ]' "$1" | head -n 1) || true
  [ -z "$bad" ] || fail "$1: a line without its time: $bad"
}
# The one log file in the temporary folder named after SETUP; fails on none
# or more than one.
temp_log() {
  local logs=("$temp_dir/$1"_*.log)
  [ -e "${logs[0]}" ] || fail "no log of $1 in $temp_dir: $(ls -A "$temp_dir")"
  [ "${#logs[@]}" = 1 ] || fail "more than one log of $1: ${logs[*]}"
  echo "${logs[0]}"
}
sha() { sha256sum "$1" | cut -d' ' -f1; }

# 1. Success, with the installer's own log switch and a property that must
#    not appear in the log.
mkdir -p "$DRIVE_C/logs"
result=$(run_with_limit 120 "$E2E_TMP/setup.exe" /qn 'PASSWORD=hunter2 x' /l*v 'C:\logs\x.log')
[ "$result" = 0 ] || fail "success: exit code $result, expected 0"
expected="C:\\windows\\system32\\msiexec.exe /i C:\\windows\\Installer\\$code\\main.msi /qn \"PASSWORD=hunter2 x\" /l*v C:\\logs\\x.log"
[ "$(cat "$INSTALLER_LOG")" = "$expected" ] || fail "success: the installer received $(cat "$INSTALLER_LOG")"
log="$DRIVE_C/logs/x.setup.log"
[ -f "$log" ] || fail "success: no log beside the installer's: $(ls -A "$DRIVE_C/logs")"
check_lines "$log"
has "$log" "switches: quiet yes, installer log C:\\logs\\x.log" "argument 2: PASSWORD=***" \
  "package line 0." "chosen: x64\\1033\\$code\\Run Log Demo" \
  "for main.msi: signature holds, content to have SHA-256 $(sha "$E2E_TMP/msi/demo.msi")" \
  "file written: C:\\windows\\Installer\\$code\\main.msi ($(stat -c %s "$E2E_TMP/msi/demo.msi") bytes, SHA-256 $(sha "$E2E_TMP/msi/demo.msi"))" \
  "file written: C:\\windows\\Installer\\$code\\demo.cab ($(stat -c %s "$E2E_TMP/msi/demo.cab") bytes, SHA-256 $(sha "$E2E_TMP/msi/demo.cab"))" \
  "installer started: C:\\windows\\system32\\msiexec.exe /i C:\\windows\\Installer\\$code\\main.msi and 4 argument(s)" \
  "installer exited with 0" "cleanup kept C:\\windows\\Installer\\$code\\main.msi (the installation succeeded)" \
  "verification key SHA256:"
! grep -q hunter2 "$log" || fail "success: the log holds a property's value"
[ "$(tail -n 1 "$log" | sed 's/^ *[0-9]* ms  //')" = "final status: exit code 0, line 0 (success)" ] ||
  fail "success: the log ends with $(tail -n 1 "$log")"
cp "$log" "$E2E_TMP/success.log"
pass "success: exit code 0, the log beside the installer's names the package, files, digests and installer"

# 1b. The installer's own failure: the last line points to its log; a
#     restart it asks for (3010) is a success and needs no outcome line.
rm -rf "$folder" "$INSTALLER_LOG"
result=$(MSISTUB_TEST_INSTALLER_EXIT=1603 run_with_limit 120 "$E2E_TMP/setup.exe" /qn /l*v 'C:\logs\y.log')
[ "$result" = 1603 ] || fail "installer failure: exit code $result, expected 1603"
log="$DRIVE_C/logs/y.setup.log"
last=$(tail -n 1 "$log" | sed 's/^ *[0-9]* ms  //')
[[ "$last" == "outcome: the installer ended with an error (exit code 1603: "*"); its own log says why: C:\\logs\\y.log" ]] ||
  fail "installer failure: the log ends with $last"
rm -rf "$folder" "$INSTALLER_LOG"
result=$(MSISTUB_TEST_INSTALLER_EXIT=3010 run_with_limit 120 "$E2E_TMP/setup.exe" /qn /l*v 'C:\logs\z.log')
[ "$result" = 3010 ] || fail "restart asked for: exit code $result, expected 3010"
tail -n 1 "$DRIVE_C/logs/z.setup.log" | grep -q "final status: exit code 3010" ||
  fail "restart asked for: the log ends with $(tail -n 1 "$DRIVE_C/logs/z.setup.log")"
rm -rf "$folder" "$INSTALLER_LOG"
pass "installer failure: the last line points to the installer's own log; 3010 ends with the final status"

# 2. Without a log switch: the temporary folder; a second run in the same
#    second (or any other) gets a name of its own.
rm -rf "$folder" "$INSTALLER_LOG"
result=$(run_with_limit 120 "$E2E_TMP/setup.exe" /qn)
[ "$result" = 0 ] || fail "temporary folder: exit code $result, expected 0"
log=$(temp_log setup)
[[ "$(basename "$log")" =~ ^setup_[0-9]{14}\.log$ ]] || fail "temporary folder: the log is named $(basename "$log")"
has "$log" "switches: quiet yes, installer log none" "final status: exit code 0"
rm -f "$log"
pass "without a log switch: $(basename "$log") in the temporary folder"

# 3. No package for the user's language: box 101 and 13, as before.
result=$(run_with_box 120 "$E2E_TMP/japanese-only.exe")
[ "$result" = 13 ] || fail "no package: exit code $result, expected 13"
box_text=$(sed -n 's/^text: //p' "$E2E_TMP/box")
log=$(temp_log japanese-only)
check_lines "$log"
has "$log" "user locale 1033" "passed over (language): x64\\1041\\$code\\Run Log Demo JA" \
  "no package fits: no x64 package line for language 1033" "error box \"japanese-only.exe\": $box_text" \
  "final status: exit code 13, line 2151"
ends_with "$log" "outcome: the setup has no package for this system's language (1033; its packages are for 1041); run the setup made for this system's language, or ask its publisher for one"
cp "$log" "$E2E_TMP/no-package.log"
rm -f "$log"
pass "no package for the language: box '$box_text', exit code 13, the log says why"

# 4. A damaged payload: one bit in the middle of the cabinet's data.
python3 - "$E2E_TMP/setup.exe" "$E2E_TMP/damaged.exe" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
entry_id, signature, length = struct.unpack("<III", data[-12:])
start = len(data) - 28 - signature - length
data[start + length // 2] ^= 1
open(sys.argv[2], "wb").write(data)
PY
rm -rf "$folder" "$INSTALLER_LOG"
result=$(run_with_limit 120 "$E2E_TMP/damaged.exe" /qn)
[ "$result" = 13 ] || fail "damaged payload: exit code $result, expected 13"
[ ! -e "$INSTALLER_LOG" ] || fail "damaged payload: the installer was started"
log=$(temp_log damaged)
has "$log" "for demo.cab failed while written: its" "package $code not usable" "no box: a quiet switch was given" \
  "final status: exit code 13, line 2151"
damaged_outcome="outcome: the setup file is cut short or damaged; copy it again from where it was published, then run it again"
ends_with "$log" "$damaged_outcome"
[ ! -e "$folder" ] || fail "damaged payload: the product folder stayed: $(ls -A "$folder")"
rm -f "$log"
pass "damaged payload: exit code 13, the log names the entry that failed"

# 5. Another run holds a file of the product folder: 1618 when unattended.
mkdir -p "$folder"
rm -f "$E2E_TMP/ready" "$E2E_TMP/release"
"$WINE_RUN" "$MSISTUB_BUILD/tools/hold-file.exe" "C:\\windows\\Installer\\$code\\demo.cab" \
  "Z:${E2E_TMP//\//\\}\\ready" "Z:${E2E_TMP//\//\\}\\release" >/dev/null 2>&1 &
holder=$!
for _ in $(seq 1 120); do [ -e "$E2E_TMP/ready" ] && break; sleep 0.25; done
[ -e "$E2E_TMP/ready" ] || fail "the holding program did not start"
result=$(run_with_limit 120 "$E2E_TMP/setup.exe" /qn)
[ "$result" = 1618 ] || fail "held product folder with /qn: exit code $result, expected 1618"
[ ! -e "$INSTALLER_LOG" ] || fail "held product folder: the installer was started"
[ "$(cat "$folder/demo.cab")" = partial ] || fail "held product folder: the held file changed"
[ ! -e "$folder/main.msi" ] || fail "held product folder: main.msi was left behind"
log=$(temp_log setup)
has "$log" "destination attempt failed: error 32 at C:\\windows\\Installer\\$code\\demo.cab" \
  "held by another run (error 32 at C:\\windows\\Installer\\$code\\demo.cab): ends with 1618" \
  "final status: exit code 1618, line 2214"
ends_with "$log" "outcome: another installation is running (Windows Installer runs one at a time); try again when it has finished"
cp "$log" "$E2E_TMP/held.log"
rm -f "$log"
pass "held product folder with /qn: exit code 1618, the log names the held file"
# -qn is as quiet as /qn.
result=$(run_with_limit 120 "$E2E_TMP/setup.exe" -qn)
[ "$result" = 1618 ] || fail "held product folder with -qn: exit code $result, expected 1618 and no browser"
rm -f "$(temp_log setup)"
pass "held product folder with -qn: exit code 1618, no browser"
# Attended, the browser asks for another folder as before.
run_with_limit 60 "$E2E_TMP/setup.exe" > "$E2E_TMP/code" &
launcher=$!
"$WINE_RUN" "$DRIVER" --timeout 45 browser-cancel >/dev/null 2>&1 || { wait "$launcher"; fail "held folder: no browser"; }
wait "$launcher"
[ "$(cat "$E2E_TMP/code")" = 1223 ] || fail "held folder, browser cancelled: exit code $(cat "$E2E_TMP/code")"
log=$(temp_log setup)
has "$log" "folder browser: cancelled" "no box: the folder browser was cancelled" "final status: exit code 1223"
rm -f "$log"
touch "$E2E_TMP/release"
wait "$holder"
rm -rf "$folder"
pass "held product folder without a quiet switch: the browser opens, cancelled exit code 1223"

# 5b. A file where the product folder goes: /qn ends with 183, the log's
#     last line names the folder and why.
echo blocked > "$folder"
result=$(run_with_limit 120 "$E2E_TMP/setup.exe" /qn)
[ "$result" = 183 ] || fail "file at the product folder: exit code $result, expected 183"
log=$(temp_log setup)
tail -n 1 "$log" | grep -qF "outcome: the product folder could not be written: C:\\windows\\Installer\\$code (error 183: " ||
  fail "file at the product folder: the log ends with $(tail -n 1 "$log")"
tail -n 1 "$log" | grep -qF "); make it writable for the account that runs the setup, or remove what stands in its place" ||
  fail "file at the product folder: the last line says nothing to do: $(tail -n 1 "$log")"
rm -f "$log" "$folder"
pass "file at the product folder with /qn: exit code 183, the last line names the folder"

# 5c. A setup cut short, its log asked for in a folder that does not exist:
#     the log is in the temporary folder, names that folder and why, and
#     ends saying to copy the setup again.
head -c -1000 "$E2E_TMP/setup.exe" > "$E2E_TMP/cut.exe"
rm -rf "$DRIVE_C/nologs"
result=$(run_with_limit 120 "$E2E_TMP/cut.exe" /qn /l*v 'C:\nologs\x.log')
[ "$result" = 1168 ] || fail "cut short: exit code $result, expected 1168"
[ ! -e "$DRIVE_C/nologs" ] || fail "cut short: the missing log folder was made"
log=$(temp_log cut)
has "$log" "this log is not beside the installer's log: its folder C:\nologs cannot take it (error 3: " \
  "so it is in the temporary folder"
ends_with "$log" "$damaged_outcome"
rm -f "$log"
pass "cut short, log folder missing: exit code 1168, the temporary folder's log names C:\nologs and ends saying to copy the setup again"

# 6. A temporary folder that cannot be written: the run is the same.
mv "$temp_dir" "$temp_dir.away"
echo "not a folder" > "$temp_dir"
result=$(run_with_limit 120 "$E2E_TMP/setup.exe" /qn)
[ "$result" = 0 ] || fail "unwritable temporary folder: exit code $result, expected 0"
cmp -s "$folder/main.msi" "$E2E_TMP/msi/demo.msi" || fail "unwritable temporary folder: main.msi not extracted"
[ "$(cat "$temp_dir")" = "not a folder" ] || fail "unwritable temporary folder: the file in its place changed"
result=$(run_with_box 120 "$E2E_TMP/japanese-only.exe")
[ "$result" = 13 ] || fail "unwritable temporary folder, no package: exit code $result, expected 13"
rm -f "$temp_dir"
mv "$temp_dir.away" "$temp_dir"
rm -rf "$folder"
pass "unwritable temporary folder: exit code 0, and 13 with its box, without a log"

# 7. Links planted at every name the next minute of runs would take: the log
#    is made under a name of its own, nothing is written through a link.
echo precious > "$E2E_TMP/victim"
start=$(date +%s)
for second in $(seq 0 60); do
  stamp=$(date -d "@$((start + second))" +%Y%m%d%H%M%S)
  if ((second % 2)); then
    ln -s "$E2E_TMP/victim" "$temp_dir/setup_$stamp.log"
  else
    ln -s "$E2E_TMP/created-through-link-$second" "$temp_dir/setup_$stamp.log"
  fi
done
result=$(run_with_limit 120 "$E2E_TMP/setup.exe" /qn)
[ "$result" = 0 ] || fail "planted links: exit code $result, expected 0"
[ "$(cat "$E2E_TMP/victim")" = precious ] || fail "planted links: the file a link points to changed"
! ls "$E2E_TMP"/created-through-link-* >/dev/null 2>&1 || fail "planted links: a file was made through a link"
logs=$(find "$temp_dir" -maxdepth 1 -name 'setup_*.log' -type f)
[ "$(wc -l <<< "$logs")" = 1 ] && [[ "$(basename "$logs")" =~ ^setup_[0-9]{14}_[0-9]+\.log$ ]] ||
  fail "planted links: expected one log under a name of its own, found: $logs"
has "$logs" "final status: exit code 0"
pass "planted links: exit code 0, the log is $(basename "$logs"), nothing written through a link"

# 8. Two unattended runs of one setup at once. Which one reaches the product
#    folder first, and whether the other arrives while the files are being
#    written (1618) or once they are written and locked (it then finds the
#    verified files and installs too: 0), is up to the machine; a sharing
#    violation's 32, any other code, or files other than the verified ones
#    are faults.
head -c $((24 << 20)) /dev/urandom > "$E2E_TMP/big.bin"
make_msi "Run Log Demo" "$code" 1033 big.msi "$E2E_TMP/big.bin"
pack_setup "$E2E_TMP/big.exe" big.msi
rm -rf "$folder" "$INSTALLER_LOG" "$temp_dir"/big_*.log
run_with_limit 240 "$E2E_TMP/big.exe" /qn > "$E2E_TMP/code-a" &
first=$!
run_with_limit 240 "$E2E_TMP/big.exe" /qn > "$E2E_TMP/code-b" &
second=$!
wait "$first" "$second"
codes=$(sort -n "$E2E_TMP/code-a" "$E2E_TMP/code-b" | tr '\n' ' ')
[[ "$codes" == "0 0 " || "$codes" == "0 1618 " ]] || fail "two runs at once: exit codes $codes, expected 0 and 1618 (or 0 twice)"
cmp -s "$folder/main.msi" "$E2E_TMP/msi/big.msi" || fail "two runs at once: main.msi is not the verified package"
cmp -s "$folder/big.cab" "$E2E_TMP/msi/big.cab" || fail "two runs at once: big.cab is not the verified cabinet"
if [ "$codes" = "0 1618 " ]; then
  grep -lF "ends with 1618" "$temp_dir"/big_*.log >/dev/null || fail "two runs at once: no log says why 1618"
fi
pass "two unattended runs at once: exit codes $codes, the files are the verified ones"

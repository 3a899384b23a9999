#!/usr/bin/env bash
# "setup.exe /extract FOLDER" verifies the setup as an installation does and
# writes every x64 package line's files to FOLDER\<first language id>\, and
# installs nothing:
# - a two-language setup, /qn: C:\out\1033\ and C:\out\1031\ hold each
#   package and its cabinet byte for byte, the installer never ran, the
#   Windows Installer folder is as it was, the log names each file with its
#   SHA-256; the extracted main.msi installs with Wine's own msiexec;
# - run again over what it wrote: a file with the same bytes is kept, one with
#   other bytes replaced, files of others untouched;
# - a damaged setup: 13, nothing of the run left in C:\out, the folders it made
#   removed; a file at the folder's name: its system error, a box that names
#   the folder when attended; a folder with Polish and Chinese characters in
#   its path;
# - /extract alone, with /qn in the folder's place, or with another argument:
#   1639, the usage box when attended, no box with /qn; a log switch beside it
#   places the launcher's log as for an installation;
# - attended, in German: the progress window, then one box that names the
#   folder.
source "$(dirname "$0")/lib.sh"
use_own_prefix
find_temp_folder
use_test_installer
export LC_ALL=en_US.UTF-8

en_code='{2C4E6A80-1B3D-4F57-9A2C-4E6A8C0E2A41}'
de_code='{2C4E6A80-1B3D-4F57-9A2C-4E6A8C0E2A42}'
noise_code='{2C4E6A80-1B3D-4F57-9A2C-4E6A8C0E2A43}'
head -c $((256 << 10)) /dev/urandom > "$E2E_TMP/noise.bin"
make_msi "Extract Demo" "$en_code" 1033 en.msi
make_msi "Extract Demo DE" "$de_code" 1031 de.msi
make_msi "Extract Noise" "$noise_code" 1033 noise.msi "$E2E_TMP/noise.bin"
pack_setup "$E2E_TMP/two.exe" en.msi de.msi:1031
pack_setup "$E2E_TMP/noise.exe" noise.msi
damage_stored_payload "$E2E_TMP/noise.exe" "$E2E_TMP/damaged.exe" 3
msi="$E2E_TMP/msi"
out="$DRIVE_C/out"
installer_dir="$DRIVE_C/windows/Installer"
mkdir -p "$installer_dir"

# The files of the two-language setup in FOLDER (a Unix path), byte for byte.
check_two_languages() {
  local folder="$1" what="$2"
  cmp -s "$folder/1033/main.msi" "$msi/en.msi" || fail "$what: 1033\\main.msi is not the English package"
  cmp -s "$folder/1033/en.cab" "$msi/en.cab" || fail "$what: 1033\\en.cab is not the English cabinet"
  cmp -s "$folder/1031/main.msi" "$msi/de.msi" || fail "$what: 1031\\main.msi is not the German package"
  cmp -s "$folder/1031/de.cab" "$msi/de.cab" || fail "$what: 1031\\de.cab is not the German cabinet"
}
installer_folder() { find "$installer_dir" -printf '%P %s %T@\n' | sort; }
# What a folder holds: its files with their sizes and times, its folders by
# name (a folder's own time changes when anything is made in it and removed).
listing() { (cd "$1" && find . \( -type f -printf '%p %s %T@\n' \) -o -printf '%p\n' | sort); }

# --- Quiet, two languages, a log switch beside it ----------------------------
mkdir -p "$DRIVE_C/logs"
before=$(installer_folder)
result=$(run_with_limit 60 "$E2E_TMP/two.exe" /extract 'C:\out' /qn /l*v 'C:\logs\x.log')
[ "$result" = 0 ] || fail "/extract C:\\out /qn: exit code $result, expected 0"
check_two_languages "$out" "/extract C:\\out /qn"
[ "$(cd "$out" && find . -mindepth 1 | sort | tr '\n' ' ')" = "./1031 ./1031/de.cab ./1031/main.msi ./1033 ./1033/en.cab ./1033/main.msi " ] ||
  fail "/extract C:\\out /qn wrote other files: $(cd "$out" && find . | tr '\n' ' ')"
[ ! -e "$INSTALLER_LOG" ] || fail "/extract started the installer: $(cat "$INSTALLER_LOG")"
[ "$(installer_folder)" = "$before" ] || fail "/extract changed the Windows Installer folder"
log="$DRIVE_C/logs/x.setup.log"
[ -f "$log" ] || fail "no launcher log beside C:\\logs\\x.log: $(ls "$DRIVE_C/logs")"
for file in 1033/main.msi:en.msi 1033/en.cab:en.cab 1031/main.msi:de.msi 1031/de.cab:de.cab; do
  name=${file%%:*} source=${file##*:}
  digest=$(sha256sum "$msi/$source" | cut -d ' ' -f 1)
  grep -qF "file written: C:\\out\\${name/\//\\} ($(stat -c %s "$msi/$source") bytes, SHA-256 $digest)" "$log" ||
    fail "the log does not name C:\\out\\${name/\//\\} with its SHA-256: $(grep 'file ' "$log")"
done
grep -qF "extracted 4 file(s) of 2 package line(s) to C:\\out" "$log" || fail "the log does not say what was extracted where"
grep -q "final status: exit code 0" "$log" || fail "the log does not end with exit code 0"
pass "/extract C:\\out /qn /l*v C:\\logs\\x.log: both languages byte for byte, no installer, Installer folder unchanged, the log beside C:\\logs\\x.log with each SHA-256"

# --- Again: same bytes kept, other bytes replaced, foreign files untouched ---
touch -d '2020-01-01 00:00:00' "$out/1033/main.msi"
printf 'older cabinet' > "$out/1031/de.cab"
printf 'a transform of the administrator' > "$out/1033/site.mst"
printf 'notes' > "$out/notes.txt"
result=$(run_with_limit 60 "$E2E_TMP/two.exe" -EXTRACT 'C:\out' -quiet)
[ "$result" = 0 ] || fail "extracting again: exit code $result, expected 0"
check_two_languages "$out" "extracting again"
[ "$(stat -c %Y "$out/1033/main.msi")" = "$(date -d '2020-01-01 00:00:00' +%s)" ] ||
  fail "extracting again: the present main.msi with the same bytes was written again"
[ "$(cat "$out/1033/site.mst")" = 'a transform of the administrator' ] && [ "$(cat "$out/notes.txt")" = notes ] ||
  fail "extracting again: a file that is not the package's changed"
[ "$(cd "$out" && find . -mindepth 1 | sort | tr '\n' ' ')" = "./1031 ./1031/de.cab ./1031/main.msi ./1033 ./1033/en.cab ./1033/main.msi ./1033/site.mst ./notes.txt " ] ||
  fail "extracting again left other entries: $(cd "$out" && find . -mindepth 1 | sort | tr '\n' ' ')"
pass "extracting again: a file with the same bytes kept, one with other bytes replaced, foreign files untouched"

# --- The extracted package installs with Wine's own msiexec -----------------
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" run_with_limit 120 msiexec /i 'C:\out\1033\main.msi' /qn > "$E2E_TMP/code"
[ "$(cat "$E2E_TMP/code")" = 0 ] || fail "msiexec /i C:\\out\\1033\\main.msi /qn: exit code $(cat "$E2E_TMP/code")"
grep -q "Installed by Extract Demo" "$DRIVE_C/Program Files/Extract Demo/readme.txt" ||
  fail "msiexec /i C:\\out\\1033\\main.msi did not install the product's file"
pass "msiexec /i C:\\out\\1033\\main.msi /qn installs the extracted package"

# --- A damaged setup leaves nothing ----------------------------------------
before=$(listing "$out")
result=$(run_with_limit 60 "$E2E_TMP/damaged.exe" /extract 'C:\out\new\msi' /qn)
[ "$result" = 13 ] || fail "damaged setup: exit code $result, expected 13"
[ "$(listing "$out")" = "$before" ] || fail "damaged setup: C:\\out changed: $(cd "$out" && find . | tr '\n' ' ')"
result=$(run_with_limit 60 "$E2E_TMP/damaged.exe" /extract 'C:\fresh\msi' /passive)
[ "$result" = 13 ] || fail "damaged setup into C:\\fresh\\msi: exit code $result, expected 13"
[ ! -e "$DRIVE_C/fresh" ] || fail "damaged setup: the folders it made stay: $(cd "$DRIVE_C/fresh" && find .)"
pass "damaged setup: exit code 13, nothing of the run in C:\\out, the folders it made removed"

# --- A folder that cannot be made: the system's error, a box that names it ----
echo blocked > "$DRIVE_C/blocked"
result=$(run_with_limit 60 "$E2E_TMP/two.exe" /extract 'C:\blocked' /qn)
[ "$result" = 183 ] || fail "a file at the folder's name, /qn: exit code $result, expected 183 and no box"
result=$(run_with_box 60 "$E2E_TMP/two.exe" /extract 'C:\blocked') || fail "a file at the folder's name: no box"
[ "$result" = 183 ] || fail "a file at the folder's name: exit code $result, expected 183"
[[ "$(grep '^text: ' "$E2E_TMP/box")" == "text: "?*" (C:\\blocked)." ]] ||
  fail "a file at the folder's name: the box shows $(cat "$E2E_TMP/box")"
[ "$(cat "$DRIVE_C/blocked")" = blocked ] || fail "a file at the folder's name: the file changed"
pass "a file at the folder's name: exit code 183, no box with /qn, else $(grep '^text: ' "$E2E_TMP/box")"

# --- A folder with Polish and Chinese characters -----------------------------
result=$(run_with_limit 60 "$E2E_TMP/noise.exe" /qn /extract 'C:\users\Łukasz\下载\msi')
[ "$result" = 0 ] || fail "C:\\users\\Łukasz\\下载\\msi: exit code $result, expected 0"
cmp -s "$DRIVE_C/users/Łukasz/下载/msi/1033/main.msi" "$msi/noise.msi" &&
  cmp -s "$DRIVE_C/users/Łukasz/下载/msi/1033/noise.cab" "$msi/noise.cab" ||
  fail "C:\\users\\Łukasz\\下载\\msi: the files are not there: $(find "$DRIVE_C/users/Łukasz")"
pass "/extract C:\\users\\Łukasz\\下载\\msi: made the folders and wrote the files there"

# --- Wrong arguments: 1639 and the usage -------------------------------------
usage='To extract the installation files without installing them, run this setup with /extract FOLDER [/quiet] [/l*v LOGFILE].'
for arguments in "/extract" "/extract C:\\out extra"; do
  read -r -a words <<< "$arguments"
  result=$(run_with_box 60 "$E2E_TMP/two.exe" "${words[@]}") || fail "$arguments: no usage box"
  [ "$result" = 1639 ] || fail "$arguments: exit code $result, expected 1639"
  [ "$(grep '^text: ' "$E2E_TMP/box")" = "text: $usage" ] || fail "$arguments: the box shows $(cat "$E2E_TMP/box")"
  pass "$arguments: exit code 1639 and the usage box"
done
for arguments in "/extract /qn" "/extract C:\\out extra /qn"; do
  read -r -a words <<< "$arguments"
  result=$(run_with_limit 60 "$E2E_TMP/two.exe" "${words[@]}")
  [ "$result" = 1639 ] || fail "$arguments: exit code $result, expected 1639 and no box"
  pass "$arguments: exit code 1639, no box"
done
[ ! -e "$INSTALLER_LOG" ] || fail "a refused /extract started the installer: $(cat "$INSTALLER_LOG")"

# --- Attended, in German: the progress window, then the box ------------------
# A cabinet of 256 MiB of zeros packs small and keeps the window open for
# about half a second. It is looked for from the X side, which needs no Wine
# process to start first and so is watching before the setup starts.
make_msi "Extract Large" '{2C4E6A80-1B3D-4F57-9A2C-4E6A8C0E2A44}' 1033 large.msi
truncate -s 256M "$E2E_TMP/large.cab"
pack_setup "$E2E_TMP/large.exe" large.msi -- --no-cabinet-check --cabinet "$E2E_TMP/large.cab"
watch_progress_window() {
  local until=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$until" ]; do
    if xdotool search --onlyvisible --name '^Extract Large$' >/dev/null 2>&1; then echo 'title: Extract Large'; return; fi
  done
}
export LC_ALL=de_DE.UTF-8
watch_progress_window > "$E2E_TMP/progress" &
watcher=$!
run_with_limit 60 "$E2E_TMP/large.exe" /extract 'C:\Ausgabe' > "$E2E_TMP/code" &
launcher=$!
"$WINE_RUN" "$DRIVER" --timeout 45 message 2>/dev/null | tr -d '\r' > "$E2E_TMP/box" || true
"$WINE_RUN" "$DRIVER" press ok >/dev/null 2>&1 || { wait "$launcher"; fail "attended extraction: no box"; }
wait "$launcher"
wait "$watcher" || true
[ "$(cat "$E2E_TMP/code")" = 0 ] || fail "attended extraction: exit code $(cat "$E2E_TMP/code"), expected 0"
grep -qx 'title: Extract Large' "$E2E_TMP/progress" || fail "attended extraction: no progress window: $(cat "$E2E_TMP/progress")"
expected='Die Installationsdateien wurden in folgenden Ordner extrahiert: C:\Ausgabe'
[ "$(grep '^text: ' "$E2E_TMP/box")" = "text: $expected" ] || fail "attended extraction: the box shows $(cat "$E2E_TMP/box")"
cmp -s "$DRIVE_C/Ausgabe/1033/large.cab" "$E2E_TMP/large.cab" || fail "attended extraction: the cabinet is not in C:\\Ausgabe\\1033"
pass "attended, de_DE: the progress window, then the box: $expected"

#!/usr/bin/env bash
# The chosen package's payloads are checked against their signed digests
# while they are written, under temporary names; only when all match do the
# files take their names. So:
# - a payload damaged in its first, middle or last piece, stored or deflated,
#   ends the run as a failed check always did (13, box 101 when attended, no
#   installer), leaves none of the run's files behind, removes a product
#   folder the run made, and leaves a copy cached there by an earlier install
#   byte for byte as it was;
# - a present file identical to the payload is left untouched, a different
#   one is replaced, and a damaged setup still ends with 13 over files that
#   hold the signed content;
# - a run killed while it writes leaves no partial file, and the next run
#   installs.
source "$(dirname "$0")/lib.sh"
use_own_prefix
use_test_installer
export LC_ALL=en_US.UTF-8

code='{6A0E1F27-3C84-4D59-9B1A-2E7F5C8D4B36}'
head -c $((3 << 20)) /dev/urandom > "$E2E_TMP/noise.bin"
make_msi "Damage Demo" "$code" 1033 demo.msi "$E2E_TMP/noise.bin"
pack_setup "$E2E_TMP/good.exe" demo.msi
folder="$DRIVE_C/windows/Installer/$code"
BAD_PACKAGE_TEXT="The installation file is either corrupted or does not support your processor architecture."

# damage IN OUT ENTRY WHERE: flips one bit in the data of the payload that
# stands ENTRY places from the end of the chain (1: the last), in its first,
# middle or last piece, never in the zlib header or check, which the writer
# passes over, and always so that the content changes. Prints how the data
# are stored.
damage() {
  python3 - "$@" <<'PY'
import struct, sys, zlib
source, out, back, where = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
data = bytearray(open(source, "rb").read())
end = len(data)
for _ in range(back):
    entry_id, signature, length = struct.unpack("<III", data[end - 12:end])
    start = end - 28 - signature - length
    end = start
def content(body):
    try:
        inflater = zlib.decompressobj(-15)
        return inflater.decompress(bytes(body[2:length - 4]))
    except zlib.error:
        return None
offset = {"first": 10, "middle": length // 2, "last": length - 10}[where]
original = bytes(data[start:start + length])
kind = "stored" if (data[start + 2] >> 1) & 3 == 0 else "deflated"
if kind == "deflated":
    # A changed bit may leave the content as it was (a copy from another
    # distance in a run of zeros); such a setup is not damaged at all.
    # Step towards the middle to the first bit that changes the content.
    step = 1 if where != "last" else -1
    reference = content(original)
    while True:
        trial = bytearray(original)
        trial[offset] ^= 0x10
        if content(trial) != reference:
            break
        offset += step
data[start + offset] ^= 0x10
open(out, "wb").write(data)
print(kind)
PY
}

cached_copy() {
  mkdir -p "$folder"
  printf 'main.msi of an earlier install' > "$folder/main.msi"
  printf 'demo.cab of an earlier install' > "$folder/demo.cab"
}

# No file of the run: nothing but what the test put there, no temporary name.
check_left() {
  local what="$1" expected="$2"
  local found
  found=$( [ -d "$folder" ] && cd "$folder" && ls -A | sort | tr '\n' ' ')
  [ "$found" = "$expected" ] || fail "$what: the product folder holds '$found', expected '$expected'"
}

kinds=""
for back in 1 2; do
  for where in first middle last; do
    kind=$(damage "$E2E_TMP/good.exe" "$E2E_TMP/damaged.exe" "$back" "$where")
    kinds="$kinds $kind"
    what="$(if [ "$back" = 1 ]; then echo demo.cab; else echo main.msi; fi), $kind, $where piece"

    rm -rf "$folder" "$INSTALLER_LOG"
    result=$(run_with_limit 120 "$E2E_TMP/damaged.exe" /qn)
    [ "$result" = 13 ] || fail "$what: exit code $result, expected 13"
    [ ! -e "$INSTALLER_LOG" ] || fail "$what: the installer was started"
    [ ! -e "$folder" ] || fail "$what: the product folder this run made stayed: $(ls -A "$folder")"

    cached_copy
    result=$(run_with_limit 120 "$E2E_TMP/damaged.exe" /qn)
    [ "$result" = 13 ] || fail "$what, over a cached copy: exit code $result, expected 13"
    check_left "$what, over a cached copy" "demo.cab main.msi "
    [ "$(cat "$folder/main.msi")" = 'main.msi of an earlier install' ] &&
      [ "$(cat "$folder/demo.cab")" = 'demo.cab of an earlier install' ] ||
      fail "$what: the cached copy changed"
    pass "$what: 13, no installer, no file left, a cached copy as it was"
  done
done
[[ "$kinds" == *stored* && "$kinds" == *deflated* ]] || fail "the damaged payloads were not both stored and deflated:$kinds"

# Attended: the box of a damaged setup, and still nothing left.
damage "$E2E_TMP/good.exe" "$E2E_TMP/damaged.exe" 1 middle >/dev/null
rm -rf "$folder" "$INSTALLER_LOG"
result=$(run_with_box 120 "$E2E_TMP/damaged.exe") || fail "attended: no box"
[ "$result" = 13 ] || fail "attended: exit code $result, expected 13"
grep -qxF "text: $BAD_PACKAGE_TEXT" "$E2E_TMP/box" || fail "attended: the box shows $(cat "$E2E_TMP/box")"
[ ! -e "$folder" ] || fail "attended: the product folder stayed: $(ls -A "$folder")"
pass "attended: box 101 and 13, nothing left"

# A present file identical to the payload stays untouched; a different one
# is replaced.
rm -rf "$folder" "$INSTALLER_LOG"
mkdir -p "$folder"
cp "$E2E_TMP/msi/demo.msi" "$folder/main.msi"
touch -d '2020-01-01 00:00:00' "$folder/main.msi"
printf 'stale cabinet' > "$folder/demo.cab"
result=$(run_with_limit 120 "$E2E_TMP/good.exe" /qn)
[ "$result" = 0 ] || fail "present files: exit code $result, expected 0"
[ "$(stat -c %Y "$folder/main.msi")" = "$(date -d '2020-01-01 00:00:00' +%s)" ] ||
  fail "present files: the identical main.msi was written again"
cmp -s "$folder/demo.cab" "$E2E_TMP/msi/demo.cab" || fail "present files: the stale cabinet was not replaced"
check_left "present files" "demo.cab main.msi "
pass "present files: the identical one untouched, the different one replaced"

# A damaged setup over a folder that already holds the signed content: the
# payloads are read and checked all the same, so the run ends as on a clean
# machine, and the folder stays byte for byte as it was.
damage "$E2E_TMP/good.exe" "$E2E_TMP/damaged.exe" 1 middle >/dev/null
rm -rf "$folder" "$INSTALLER_LOG"
mkdir -p "$folder"
cp -p "$E2E_TMP/msi/demo.msi" "$folder/main.msi"
cp -p "$E2E_TMP/msi/demo.cab" "$folder/demo.cab"
folder_state() { (cd "$folder" && ls -A --full-time && sha256sum -- *); }
before=$(folder_state)
result=$(run_with_limit 120 "$E2E_TMP/damaged.exe" /qn)
[ "$result" = 13 ] || fail "damaged over the signed content: exit code $result, expected 13"
[ ! -e "$INSTALLER_LOG" ] || fail "damaged over the signed content: the installer was started"
[ "$(folder_state)" = "$before" ] || fail "damaged over the signed content: the folder changed"
pass "damaged over the signed content: 13, no installer, the folder as it was"

# Killed while it writes: no partial file; the next run installs.
code_big='{0D7B3E55-8A21-4C6F-B3D9-51E2A7C4F018}'
head -c $((160 << 20)) /dev/urandom > "$E2E_TMP/big.bin"
make_msi "Kill Demo" "$code_big" 1033 big.msi "$E2E_TMP/big.bin"
pack_setup "$E2E_TMP/killme.exe" big.msi
folder="$DRIVE_C/windows/Installer/$code_big"
killed=""
for attempt in 1 2 3; do
  rm -rf "$folder" "$INSTALLER_LOG"
  run_with_limit 120 "$E2E_TMP/killme.exe" /qn > "$E2E_TMP/kill-code" &
  runner=$!
  for _ in $(seq 1 4000); do
    partial=$(find "$folder" -name '~msistub-*' -size +1M 2>/dev/null | head -n 1 || true)
    [ -n "$partial" ] && break
    sleep 0.005
  done
  # The launcher's own process, not the wrappers that name it as an argument.
  launcher=$(pgrep -f '^[^ ]*killme\.exe' | head -n 1 || true)
  if [ -n "$partial" ] && [ -n "$launcher" ] && [ ! -e "$INSTALLER_LOG" ]; then
    kill -9 "$launcher"
    killed=yes
  fi
  wait "$runner" || true
  [ -n "$killed" ] && break
done
[ -n "$killed" ] || fail "the launcher could not be killed while it wrote"
[ ! -e "$INSTALLER_LOG" ] || fail "killed: the installer was started"
# Wine closes a killed process's handles once it notices the death.
for _ in $(seq 1 40); do
  [ -z "$(find "$folder" -type f ! -name msistub.marker 2>/dev/null || true)" ] && break
  sleep 0.25
done
left=$( (find "$folder" -type f ! -name msistub.marker 2>/dev/null || true) | sed "s|$folder/||" | tr '\n' ' ')
[ -z "$left" ] || fail "killed: files left behind: $left"
result=$(run_with_limit 120 "$E2E_TMP/killme.exe" /qn)
[ "$result" = 0 ] || fail "after the kill: exit code $result, expected 0"
cmp -s "$folder/main.msi" "$E2E_TMP/msi/big.msi" && cmp -s "$folder/big.cab" "$E2E_TMP/msi/big.cab" ||
  fail "after the kill: the files are not the payloads"
pass "killed while writing: no partial file left, the next run installs"

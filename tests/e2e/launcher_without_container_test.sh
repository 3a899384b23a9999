#!/usr/bin/env bash
# A launcher file that carries no container: the run fails with the not-found
# status (1168). With a quiet switch in any letter case no box appears; without
# one the box with the launcher's file name as caption does, and the exit code
# is the same either way.
source "$(dirname "$0")/lib.sh"

cp "$MSISTUB_EXE" "$E2E_TMP/setup.exe"

for quiet in /qn /QUIET /q; do
  code=$(run_with_limit 60 "$E2E_TMP/setup.exe" "$quiet")
  [ "$code" = 1168 ] || fail "with $quiet: exit code $code, expected 1168 and no box"
done
pass "quiet switches silence the box, exit code 1168"

code=$(run_with_box 120 "$E2E_TMP/setup.exe" /qb) || fail "no error box appeared"
grep -qx "caption: setup.exe" "$E2E_TMP/box" || fail "the box's caption is not the file's name: $(cat "$E2E_TMP/box")"
[ "$code" = 1168 ] || fail "after the box: exit code $code, expected 1168"
pass "without a quiet switch the box appears; exit code 1168"

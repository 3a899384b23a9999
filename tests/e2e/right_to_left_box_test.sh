#!/usr/bin/env bash
# Pictures of the box a user sees when Windows Installer is missing, in
# English, Japanese and Arabic: each shows its text whole (on the screen,
# every line inside the text's place, as many lines as the text needs), the
# English and the Japanese one flush left, the Arabic one right to left:
# flush right with a ragged left edge. The pictures stay in the build folder
# (right-to-left-box-*.png) for a look.
source "$(dirname "$0")/lib.sh"
use_own_prefix
use_test_installer
rm "$DRIVE_C/windows/system32/msiexec.exe"

code='{8C1E5A37-2D4B-4E96-B0F7-6A3C9D2E1B48}'
make_msi "Picture Demo" "$code" 1033 demo.msi
pack_setup "$E2E_TMP/setup.exe" demo.msi

# picture LOCALE NAME: runs the setup in LOCALE, pictures the screen while
# its box is open and writes NAME.png and NAME.rect (where the text shows).
picture() {
  export LC_ALL="$1"
  run_with_limit 60 "$E2E_TMP/setup.exe" > "$E2E_TMP/code" &
  local launcher=$!
  "$WINE_RUN" "$DRIVER" --timeout 45 message 2>/dev/null | tr -d '\r' > "$E2E_TMP/$2.box" ||
    { wait "$launcher"; fail "$1: no box"; }
  # The box is drawn a moment after it can be found.
  sleep 1
  import -window root "$MSISTUB_BUILD/right-to-left-box-$2.png"
  "$WINE_RUN" "$DRIVER" press ok >/dev/null 2>&1
  wait "$launcher"
  [ "$(cat "$E2E_TMP/code")" = 1155 ] || fail "$1: exit code $(cat "$E2E_TMP/code"), expected 1155"
  sed -n 's/^text-rect: //p' "$E2E_TMP/$2.box" > "$E2E_TMP/$2.rect"
  [ -s "$E2E_TMP/$2.rect" ] || fail "$1: the driver told no place of the text: $(cat "$E2E_TMP/$2.box")"
}

# lines NAME: one line "LEFT RIGHT" per line of ink in the text's place, then
# "screen WIDTH HEIGHT".
lines() {
  local png="$MSISTUB_BUILD/right-to-left-box-$1.png"
  read -r left top right bottom < "$E2E_TMP/$1.rect"
  local size
  size=$(identify -format '%w %h' "$png")
  # The text's place, grown by a few pixels to see ink cut off at its edges.
  convert "$png" -crop "$((right - left + 8))x$((bottom - top + 8))+$((left - 4))+$((top - 4))" +repage \
    -colorspace gray -threshold 50% -compress none pgm:- > "$E2E_TMP/$1.pgm"
  python3 - "$E2E_TMP/$1.pgm" <<'PY'
import sys
words = open(sys.argv[1]).read().split()
width, height = int(words[1]), int(words[2])
pixels = [int(w) for w in words[4:]]
dark = [[pixels[y * width + x] == 0 for x in range(width)] for y in range(height)]
rows = [any(row) for row in dark]
# Bands of rows with ink; a single empty row inside a line (between a
# letter's body and a descender) does not end it, and a band of a few rows is
# such a stray part, not a line.
bands = []
for y in range(height):
    if not rows[y]:
        continue
    if bands and y - bands[-1][1] <= 1:
        bands[-1][1] = y + 1
    else:
        bands.append([y, y + 1])
for start, end in bands:
    if end - start < 4:
        continue
    columns = [x for x in range(width) if any(dark[r][x] for r in range(start, end))]
    print(columns[0], columns[-1], start, end)
PY
  echo "screen $size"
}

picture en_US.UTF-8 en
picture ja_JP.UTF-8 ja
picture ar_SA.UTF-8 ar

for name in en ja ar; do
  lines "$name" > "$E2E_TMP/$name.lines"
  read -r left top right bottom < "$E2E_TMP/$name.rect"
  read -r _ width height < <(grep '^screen ' "$E2E_TMP/$name.lines")
  [ "$left" -ge 0 ] && [ "$top" -ge 0 ] && [ "$right" -le "$width" ] && [ "$bottom" -le "$height" ] ||
    fail "$name: the text's place ($left $top $right $bottom) is not all on the ${width}x$height screen"
  grep -v '^screen ' "$E2E_TMP/$name.lines" > "$E2E_TMP/$name.ink"
  count=$(wc -l < "$E2E_TMP/$name.ink")
  # The text is over 200 characters: it takes several lines in any script.
  [ "$count" -ge 2 ] || fail "$name: the box shows $count lines of text: $(cat "$E2E_TMP/$name.ink")"
  # Ink in the 4 pixels around the text's place would be text cut off there.
  awk -v w=$((right - left + 8)) -v h=$((bottom - top + 8)) \
    '$1 < 4 || $2 >= w - 4 || $3 < 4 || $4 > h - 4 { bad = 1 } END { exit bad }' "$E2E_TMP/$name.ink" ||
    fail "$name: the text runs past its place: $(cat "$E2E_TMP/$name.ink")"
done
pass "each box shows its text whole, in $(wc -l < "$E2E_TMP/en.ink") (English), $(wc -l < "$E2E_TMP/ja.ink") (Japanese) and $(wc -l < "$E2E_TMP/ar.ink") (Arabic) lines"

# spread NAME COLUMN: how far the lines' left (1) or right (2) edges lie apart.
# Letters start a few pixels apart by their shapes (an Arabic initial ain
# reaches further than an alef); a ragged edge is tens of pixels apart.
spread() { awk -v c="$2" 'NR == 1 || $c < min { min = $c } NR == 1 || $c > max { max = $c } END { print max - min }' "$E2E_TMP/$1.ink"; }
for name in en ja; do
  [ "$(spread "$name" 1)" -le 6 ] || fail "$name: the lines do not start at one left edge: $(tr "\n" "/" < "$E2E_TMP/$name.ink")"
done
[ "$(spread ar 2)" -le 6 ] || fail "ar: the lines do not end at one right edge: $(tr "\n" / < "$E2E_TMP/ar.ink")"
[ "$(spread ar 1)" -gt 30 ] || fail "ar: the lines are not ragged on the left: $(tr "\n" / < "$E2E_TMP/ar.ink")"
pass "the English and Japanese boxes read flush left, the Arabic one flush right with a ragged left edge"

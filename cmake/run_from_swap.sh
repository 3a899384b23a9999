#!/usr/bin/env bash
# Sets IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP and IMAGE_FILE_NET_RUN_FROM_SWAP in
# a PE image's file header. A setup is often started from a USB stick, a DVD
# or a share; with both flags the system copies the image to the swap file
# and runs it from there, so media that goes away while it runs cannot fault
# its code. The linker of MinGW-w64 (binutils 2.40) has no option for them.
set -euo pipefail
image="$1"
read_le() { od -An -t u"$2" -j "$1" -N "$2" "$image" | tr -d ' '; }
[ "$(head -c 2 "$image")" = MZ ] || { echo "$image: no MZ header" >&2; exit 1; }
pe=$(read_le 60 4)
[ "$(od -An -c -j "$pe" -N 4 "$image" | tr -d ' ')" = 'PE\0\0' ] || { echo "$image: no PE header" >&2; exit 1; }
# The file header follows the 4-byte signature; Characteristics is its last field.
at=$((pe + 4 + 18))
flags=$(( $(read_le "$at" 2) | 0x0400 | 0x0800 ))
printf "$(printf '\\x%02x\\x%02x' $((flags & 0xFF)) $((flags >> 8)))" |
  dd of="$image" bs=1 seek="$at" conv=notrunc status=none

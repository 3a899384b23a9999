#!/usr/bin/env bash
# The packing tool built for Windows reads the MSI with msi.dll and makes the
# same setup, byte for byte, as the Linux build that reads it with libmsi;
# its verify accepts the result.
source "$(dirname "$0")/lib.sh"
use_own_prefix
make_msi "Pack Demo" '{7E4A3B88-1C54-4EB1-9263-9F5D4E8A0B24}' 1033 demo.msi
tool="$MSISTUB_BUILD/tools/pack/msistub-pack.exe"
[ -f "$tool" ] || fail "no Windows build of the packing tool at $tool"

# One file name for both: the version resource names the setup's file.
mkdir -p "$E2E_TMP/linux"
"$MSISTUB_PACK" pack --stub "$MSISTUB_EXE" --key "$MSISTUB_DEV_PRIVATE_KEY" --out "$E2E_TMP/linux/setup.exe" \
  "$E2E_TMP/msi/demo.msi" >/dev/null
cp "$MSISTUB_EXE" "$E2E_TMP/msi/stub.exe"
cp "$MSISTUB_DEV_PRIVATE_KEY" "$E2E_TMP/msi/key.pem"
(cd "$E2E_TMP/msi" && "$WINE_RUN" "$tool" pack --stub stub.exe --key key.pem --out setup.exe demo.msi >/dev/null 2>&1) ||
  fail "the Windows packing tool failed"
cmp "$E2E_TMP/linux/setup.exe" "$E2E_TMP/msi/setup.exe" || fail "the two builds made different setups"
(cd "$E2E_TMP/msi" && "$WINE_RUN" "$tool" verify setup.exe >/dev/null 2>&1) || fail "verify refused the setup"
pass "Windows and Linux builds of the packing tool agree byte for byte"

# Non-ASCII arguments and paths, as a vendor in Poland or Japan gives them:
# the Windows tool takes them as the Linux tool does and makes the same setup.
folder="$E2E_TMP/msi/Łukasz/下载"
mkdir -p "$folder"
cp "$E2E_TMP/msi/demo.msi" "$folder/product.msi"
cp "$E2E_TMP/msi/demo.cab" "$folder/"
cp "$MSISTUB_EXE" "$folder/stub.exe"
cp "$MSISTUB_DEV_PRIVATE_KEY" "$folder/key.pem"
"$MSISTUB_PACK" pack --stub "$folder/stub.exe" --key "$folder/key.pem" --out "$E2E_TMP/linux/größe.exe" \
  --product-name "Größe" --description "Größe 設定" "$folder/product.msi" >/dev/null ||
  fail "the Linux tool refused the non-ASCII arguments"
# The same folder by its Windows name: Wine's Z: drive is the root.
windows_folder="Z:${folder//\//\\}"
"$WINE_RUN" "$tool" pack --stub "$windows_folder\\stub.exe" --key "$windows_folder\\key.pem" \
  --out "$windows_folder\\größe.exe" --product-name "Größe" --description "Größe 設定" \
  "$windows_folder\\product.msi" >"$E2E_TMP/windows-pack.log" 2>&1 ||
  fail "the Windows packing tool refused non-ASCII arguments: $(cat "$E2E_TMP/windows-pack.log")"
cmp "$E2E_TMP/linux/größe.exe" "$folder/größe.exe" || fail "the two builds made different setups from non-ASCII arguments"
"$WINE_RUN" "$tool" verify "$windows_folder\\größe.exe" >/dev/null 2>&1 || fail "verify refused the non-ASCII path"
pass "the Windows packing tool takes non-ASCII arguments and paths as the Linux one does"

# The cabinet check reads the Media and File tables and an embedded cabinet
# with msi.dll as the Linux tool does with libmsi: a cabinet that lacks the
# package's file is refused, naming it, by both; the whole one packs.
cd "$E2E_TMP/msi"
echo 'not in the package' > other.txt
gcab -c short.cab other.txt
mkdir -p extern && cp demo.msi extern/ && cp short.cab extern/demo.cab
for kind in whole short; do
  cp demo.msi "embedded-$kind.msi"
  msibuild "embedded-$kind.msi" -q "UPDATE \`Media\` SET \`Cabinet\` = '#inside.cab'"
  msibuild "embedded-$kind.msi" -a inside.cab "$([ $kind = whole ] && echo demo.cab || echo short.cab)"
done
for msi in extern/demo.msi embedded-short.msi; do
  for run in linux windows; do
    code=0
    if [ $run = linux ]; then
      "$MSISTUB_PACK" pack --stub stub.exe --key key.pem --out refused.exe "$msi" >/dev/null 2>refused.log || code=$?
    else
      "$WINE_RUN" "$tool" pack --stub stub.exe --key key.pem --out refused.exe "$msi" >/dev/null 2>refused.log ||
        code=$?
    fi
    [ "$code" = 2 ] || fail "$run: $msi packed with a cabinet that lacks readme.txt (exit $code)"
    grep -q "lacks readme.txt, which the File table places in it" refused.log &&
      grep -q "holds other.txt" refused.log ||
      fail "$run: $msi: the refusal does not name the keys: $(cat refused.log)"
    [ ! -e refused.exe ] || fail "$run: $msi: a refused pack left a setup"
  done
done
"$WINE_RUN" "$tool" pack --stub stub.exe --key key.pem --out embedded.exe embedded-whole.msi >/dev/null 2>embedded.log ||
  fail "the Windows tool refused an MSI whose embedded cabinet holds its file: $(cat embedded.log)"
pass "both builds check external and embedded cabinets against the File table"
# A Windows that ignores the manifest's UTF-8 code page (before Windows 10
# version 1903) runs the tool in its ANSI code page: here the same tool built
# without that request, under a locale whose code page is 1252, which holds
# neither Ł nor 下载. It still takes every argument as the Linux tool does.
ansi_tool="$MSISTUB_BUILD/tools/pack/msistub-pack-system-code-page.exe"
# The version resource names the setup file: the same name, in a folder of its own.
mkdir -p "$folder/1252"
[ -f "$ansi_tool" ] || fail "no test build of the packing tool without the UTF-8 code page at $ansi_tool"
LC_ALL=en_US.UTF-8 "$WINE_RUN" "$ansi_tool" pack --stub "$windows_folder\\stub.exe" --key "$windows_folder\\key.pem" \
  --out "$windows_folder\\1252\\größe.exe" --product-name "Größe" --description "Größe 設定" \
  "$windows_folder\\product.msi" >"$E2E_TMP/windows-pack-1252.log" 2>&1 ||
  fail "the tool in code page 1252 refused non-ASCII arguments: $(cat "$E2E_TMP/windows-pack-1252.log")"
cmp "$E2E_TMP/linux/größe.exe" "$folder/1252/größe.exe" ||
  fail "the tool in code page 1252 made another setup from non-ASCII arguments"
LC_ALL=en_US.UTF-8 "$WINE_RUN" "$ansi_tool" verify "$windows_folder\\1252\\größe.exe" >/dev/null 2>&1 ||
  fail "verify in code page 1252 refused the non-ASCII path"
pass "in code page 1252 the Windows packing tool takes non-ASCII arguments and paths as the Linux one does"

#!/usr/bin/env bash
# The launcher's own texts follow the user's display language (Wine takes it
# from LC_ALL): in German, Japanese and Arabic the box when Windows Installer
# is missing, the box of a damaged setup and the folder browser's prompt show
# that language's text, read back from the windows; in Icelandic, which the
# launcher has no texts in, they are English. In Czech, Ukrainian, Thai and
# Swedish the damaged setup's box says it in that language and script. The package is chosen by the
# locale as before: the setup's one 1033 package installs in every language.
# The system's words in the log's final status keep the full stop of their
# script, once: a Japanese text ends in "。", not "。.".
source "$(dirname "$0")/lib.sh"
use_own_prefix
use_test_installer
find_temp_folder

code='{4B7D2E61-9C3A-4F85-A1D6-3E8B5C7F2A90}'
make_msi "Language Demo" "$code" 1033 demo.msi
pack_setup "$E2E_TMP/setup.exe" demo.msi
# Cut short, the setup holds no container: the damaged-setup box.
head -c $(($(stat -c %s "$E2E_TMP/setup.exe") - 4096)) "$E2E_TMP/setup.exe" > "$E2E_TMP/damaged.exe"
installer_dir="$DRIVE_C/windows/Installer"
mkdir -p "$installer_dir"

de_100='Für dieses Installationspaket ist Windows Installer erforderlich. Microsoft® Windows® Installer (MSI) ist der Dienst zum Installieren und Konfigurieren von Anwendungen unter Windows. Um diese Installation fortzusetzen, starten Sie sie erneut, sobald Windows Installer auf dem Computer installiert ist.'
de_101='Die Installationsdatei ist entweder beschädigt oder unterstützt die Architektur Ihres Prozessors nicht.'
de_102='Wählen Sie einen Ordner aus, in den die Installationsdateien extrahiert werden sollen:'
ja_100='このインストール パッケージには Windows インストーラーが必要です。Microsoft® Windows® インストーラー (MSI) は、アプリケーションのインストールと構成を行う Windows のサービスです。このインストールを続行するには、Windows インストーラーをコンピューターにインストールしてから、もう一度開始してください。'
ja_101='インストール ファイルが壊れているか、お使いのプロセッサ アーキテクチャをサポートしていません。'
ja_102='インストール ファイルを展開するフォルダーを選択してください:'
ar_100='تتطلب حزمة التثبيت هذه وجود Windows Installer. Microsoft® Windows® Installer (MSI)‎ هي خدمة Windows لتثبيت التطبيقات وتكوينها. لمتابعة هذا التثبيت، ابدأه مرة أخرى بعد تثبيت Windows Installer على الكمبيوتر.'
ar_101='ملف التثبيت تالف أو لا يدعم بنية المعالج لديك.'
ar_102='حدد المجلد الذي تريد استخراج ملفات التثبيت إليه:'
en_100='Windows Installer is required for this installation package. The Microsoft® Windows® Installer (MSI) is the application installation and configuration service for Windows. To continue this installation, start it again when Windows Installer is installed on your computer.'
en_101='The installation file is either corrupted or does not support your processor architecture.'
en_102='Select a folder where you want to extract the installation files:'
cs_101='Instalační soubor je poškozený nebo nepodporuje architekturu vašeho procesoru.'
uk_101='Інсталяційний файл пошкоджено, або він не підтримує архітектуру вашого процесора.'
th_101='ไฟล์การติดตั้งเสียหาย หรือไม่สนับสนุนสถาปัตยกรรมของตัวประมวลผลของคุณ'
sv_101='Installationsfilen är antingen skadad eller har inte stöd för processorns arkitektur.'
# The browser opens when the product folder cannot be made: a file stands
# in its place.
echo blocked > "$installer_dir/$code"
for case in de_DE.UTF-8:de ja_JP.UTF-8:ja ar_SA.UTF-8:ar is_IS.UTF-8:en; do
  locale=${case%%:*} language=${case##*:}
  export LC_ALL="$locale"
  expected_101="${language}_101" expected_102="${language}_102"

  result=$(run_with_box 60 "$E2E_TMP/damaged.exe") || fail "$locale: damaged setup: no box"
  [ "$result" = 1168 ] || fail "$locale: damaged setup: exit code $result, expected 1168"
  [ "$(grep '^text: ' "$E2E_TMP/box")" = "text: ${!expected_101}" ] ||
    fail "$locale: damaged setup: the box shows $(cat "$E2E_TMP/box")"
  layout=left-to-right
  [ "$language" = ar ] && layout=right-to-left
  grep -qx "layout: $layout" "$E2E_TMP/box" || fail "$locale: damaged setup: the box is not $layout: $(cat "$E2E_TMP/box")"
  pass "$locale: the damaged setup's box says, $layout: ${!expected_101}"
  if [ "$language" = ja ]; then
    log=$(ls -t "$TEMP_FOLDER"/damaged_*.log 2>/dev/null | head -n 1)
    final=$(grep 'final status: exit code 1168' "$log") || fail "$locale: no final status in the log $log"
    [[ "$final" == *"。)" && "$final" != *"。.)" ]] ||
      fail "$locale: the final status does not end in one full stop: $final"
    pass "$locale: the log's final status ends in one full stop: ${final#*ms  }"
  fi

  run_with_limit 60 "$E2E_TMP/setup.exe" > "$E2E_TMP/code" &
  launcher=$!
  prompt=""
  # The browser fills its tree a while after it shows; its prompt is there from the start.
  prompt=$("$WINE_RUN" "$DRIVER" --timeout 45 browser 2>/dev/null | tr -d '\r' | sed -n 's/^prompt: //p') || true
  "$WINE_RUN" "$DRIVER" --timeout 45 browser-cancel >/dev/null 2>&1 || { wait "$launcher"; fail "$locale: no folder browser"; }
  wait "$launcher"
  [ "$(cat "$E2E_TMP/code")" = 1223 ] || fail "$locale: browser cancelled: exit code $(cat "$E2E_TMP/code"), expected 1223"
  [ "$prompt" = "${!expected_102}" ] || fail "$locale: the folder browser's prompt is '$prompt'"
  pass "$locale: the folder browser asks: $prompt"
done
rm -f "$installer_dir/$code"

for case in cs_CZ.UTF-8:cs uk_UA.UTF-8:uk th_TH.UTF-8:th sv_SE.UTF-8:sv; do
  locale=${case%%:*} language=${case##*:}
  export LC_ALL="$locale"
  expected_101="${language}_101"
  result=$(run_with_box 60 "$E2E_TMP/damaged.exe") || fail "$locale: damaged setup: no box"
  [ "$result" = 1168 ] || fail "$locale: damaged setup: exit code $result, expected 1168"
  [ "$(grep '^text: ' "$E2E_TMP/box")" = "text: ${!expected_101}" ] ||
    fail "$locale: damaged setup: the box shows $(cat "$E2E_TMP/box")"
  grep -qx "layout: left-to-right" "$E2E_TMP/box" || fail "$locale: damaged setup: the box is not left-to-right"
  pass "$locale: the damaged setup's box says: ${!expected_101}"
done

rm "$DRIVE_C/windows/system32/msiexec.exe"
for case in de_DE.UTF-8:de ja_JP.UTF-8:ja ar_SA.UTF-8:ar is_IS.UTF-8:en; do
  locale=${case%%:*} language=${case##*:}
  export LC_ALL="$locale"
  expected_100="${language}_100"
  result=$(run_with_box 60 "$E2E_TMP/setup.exe") || fail "$locale: msiexec.exe missing: no box"
  [ "$result" = 1155 ] || fail "$locale: msiexec.exe missing: exit code $result, expected 1155"
  [ "$(grep '^text: ' "$E2E_TMP/box")" = "text: ${!expected_100}" ] ||
    fail "$locale: msiexec.exe missing: the box shows $(cat "$E2E_TMP/box")"
  pass "$locale: the box when Windows Installer is missing says: ${!expected_100:0:60}..."
done

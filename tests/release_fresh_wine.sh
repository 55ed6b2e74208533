#!/bin/sh
# The archive as a panel author gets it: unpacked into a new folder, its
# gaugehost.exe run under a wine prefix made for the purpose, with nothing
# else installed: it checks the modules beside it and draws one of them.
#   tests/release_fresh_wine.sh ARCHIVE.zip
set -eu
root=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
archive=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
place=$(mktemp -d "${TMPDIR:-/tmp}/gauges-unpacked.XXXXXX")
trap 'WINEPREFIX="$place/prefix" wineserver -k 2>/dev/null || true; rm -rf "$place"' EXIT
mkdir "$place/panel"
(cd "$place/panel" && unzip -q "$archive")
cd "$place/panel"/gauges-*
# A session of its own on the new prefix, not one a caller has open.
export WINEPREFIX="$place/prefix"
unset WINE_RUN_SESSION
# The window INSTALL.txt lays out, as a panel author would paste it: the
# panel command draws it only if every line names a module beside it and
# the gauge that module holds.
tr -d '\r' <INSTALL.txt | sed -n '/^    \[Window00\]$/,/^$/p' | sed 's/^    //' >pasted.cfg
grep -q '^gauge03=' pasted.cfg || { echo "FAIL: no window of four gauges in INSTALL.txt"; exit 1; }
start=$(date +%s)
"$root/tools/wine-run" --session sh -c '
  set -e
  wine gaugehost.exe --version
  wine gaugehost.exe check wayhelm.gau merrowdial.gau rockets.gau ostrevane.gau
  wine gaugehost.exe render ostrevane.gau --set 86=135 -o compass.png
  wine gaugehost.exe panel pasted.cfg -o pasted.png
'
for picture in compass.png pasted.png; do
  case "$(od -An -c -N4 "$picture" 2>/dev/null | tr -d ' ')" in
    *PNG*) ;;
    *) echo "FAIL: $picture was not written as a PNG"; exit 1 ;;
  esac
done
echo "fresh wine prefix: $(($(date +%s) - start)) s"
echo "release in a fresh wine prefix: 1 passed, 0 failed"

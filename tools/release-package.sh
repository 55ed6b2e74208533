#!/bin/sh
# Lays out the release folder from a build: the modules, the host, the
# example panel, the licences, previews drawn by that very host from those
# very modules, and INSTALL.txt with each gauge's line as the modules say it.
# Run by tools/release.sh inside a wine session (tools/wine-run --session).
#   tools/release-package.sh SOURCE_DIR STAGE_DIR VERSION COMMIT
# SOURCE_DIR is the built tree: its dist/*.gau and build/windows/host/gaugehost.exe.
set -eu
src=$1
stage=$2
version=$3
commit=$4
modules="wayhelm merrowdial rockets ostrevane"
exe="$src/build/windows/host/gaugehost.exe"
gaugehost() { "$src/tools/wine-run" "$exe" "$@"; }

mkdir -p "$stage/preview"
for m in $modules; do cp "$src/dist/$m.gau" "$stage/"; done
cp "$exe" "$stage/gaugehost.exe"
cp "$src/docs/example-panel/panel.cfg" "$src/docs/example-panel/panel.bmp" "$stage/"
cp "$src/LICENSE" "$stage/LICENSE.txt"
cp "$src/draw/font/LICENSE" "$stage/LICENSE-font.txt"

# Nothing goes out that our host does not pass; its report names each gauge.
scratch="$stage/.sizes"
mkdir -p "$scratch"
files=$(for m in $modules; do printf '%s.gau ' "$m"; done)
status=0
(cd "$stage" && gaugehost check $files) >"$scratch/check.crlf" || status=$?
tr -d '\r' <"$scratch/check.crlf" >"$scratch/check.txt"
[ "$status" -eq 0 ] || { cat "$scratch/check.txt"; echo "release: a module failed its check" >&2; exit 1; }
(cd "$stage" && "$src/tools/previews.sh" "$src/tools/wine-run gaugehost.exe" . preview)

# A PNG's width and height, from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d %d\n", $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }'; }

# Each gauge's name as its records give it, and its own size: the picture
# our host draws of it at scale 1.
lines=""
table=""
scales=""
x=20
n=0
tallest=0
for m in $modules; do
  name=$(awk -v file="$m.gau" '/^[^ ]/ { module = $0 }
    module == file && /^ +ok +records +gauge "/ { sub(/^[^"]*"/, ""); sub(/", [0-9]+ elements$/, ""); print }' "$scratch/check.txt")
  [ -n "$name" ] || { echo "release: no gauge name in the check of $m.gau" >&2; exit 1; }
  (cd "$stage" && gaugehost render "$m.gau" -o ".sizes/$m.png" >/dev/null)
  set -- $(png_size "$scratch/$m.png")
  w=$1 h=$2
  if [ "$h" -gt "$tallest" ]; then tallest=$h; fi
  lines="$lines$(printf '    gauge%02d=%s!%s,%d,20,%d,%d' "$n" "$m" "$name" "$x" "$w" "$h")
"
  table="$table$(printf '  %-12s %-21s %d x %d' "$m" "$name" "$w" "$h")
"
  set -- $(png_size "$stage/preview/$m.png")
  scales="$scales${scales:+, }$m $(awk -v p="$1" -v w="$w" 'BEGIN { printf "%g", p / w }')"
  x=$((x + w + 20))
  n=$((n + 1))
done
rm -r "$scratch"
lines="    [Window00]
$(printf '    size_mm=%d,%d' "$x" $((tallest + 40)))
$lines"

awk -v version="$version" -v commit="$commit" -v files="${files% }" -v lines="${lines%
}" -v table="${table%
}" -v scales="$scales" '
  { gsub(/@VERSION@/, version); gsub(/@COMMIT@/, commit); gsub(/@MODULE_FILES@/, files); gsub(/@PREVIEW_SCALES@/, scales) }
  /^@GAUGE_LINES@$/ { print lines; next }
  /^@GAUGE_TABLE@$/ { print table; next }
  { print }' "$src/tools/release/INSTALL.txt.in" | sed 's/$/\r/' >"$stage/INSTALL.txt"

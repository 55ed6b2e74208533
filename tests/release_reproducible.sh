#!/bin/sh
# The release built twice from the commit checked out, in two folders of
# different names and depths: the modules, gaugehost.exe and the archive
# must come out byte for byte the same, and no binary may hold the folder it
# was built in. Where the tree is the commit with nothing changed (as CI's
# clean clone is), its own Windows build (make test built it) is the first
# of the two, and one release is built from the exported commit; otherwise
# two are. Leaves the first archive in build/release-test/out-one for
# tests/release_fresh_wine.sh, and both build folders when they differ.
# The release built from the exported commit keeps its folder from one run
# to the next and is built again as any build folder is: a run with nothing
# changed compiles nothing there, as in this tree's own build, and a fresh
# clone builds both from nothing.
#   tests/release_reproducible.sh
set -eu
root=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
base="$root/build/release-test"
two="$base/second-build/deeper"
find "$base" -mindepth 1 -maxdepth 1 ! -name second-build -exec rm -rf {} + 2>/dev/null || true
mkdir -p "$base"
one="$base/one"
start=$(date +%s)
commit=$(git -C "$root" rev-parse HEAD)
if [ -z "$(git -C "$root" status --porcelain)" ] && [ -e "$root/build/windows/CMakeCache.txt" ]; then
  (cd "$root" && cmake --build --preset gauges >/dev/null)
  "$root/tools/release.sh" --commit "$commit" --built --out "$base/out-one"
  # Where the comparisons below look for the first build's files.
  mkdir -p "$one/gauges-tree"
  ln -s "$root/dist" "$one/gauges-tree/dist"
  mkdir -p "$one/gauges-tree/build/windows/host"
  ln -s "$root/build/windows/host/gaugehost.exe" "$one/gauges-tree/build/windows/host/gaugehost.exe"
  "$root/tools/release.sh" --commit "$commit" --work "$two" --again --out "$base/out-two"
  echo "this tree's build and one release build: $(($(date +%s) - start)) s"
else
  "$root/tools/release.sh" --commit "$commit" --work "$one" --out "$base/out-one"
  "$root/tools/release.sh" --commit "$commit" --work "$two" --again --out "$base/out-two"
  echo "two release builds: $(($(date +%s) - start)) s"
fi

failed=0
for build in "$one" "$two"; do
  set -- "$build"/gauges-*/dist/*.gau "$build"/gauges-*/build/windows/host/gaugehost.exe
  [ $# -eq 5 ] || { echo "FAIL: expected four modules and gaugehost.exe in $build, found: $*"; failed=1; }
  for file in "$@"; do
    for folder in "$one" "$two" "$root"; do
      if grep -q -a -F "$folder" "$file"; then
        echo "FAIL: $file holds the folder $folder"
        failed=1
      fi
    done
  done
done
for file in dist/wayhelm.gau dist/merrowdial.gau dist/rockets.gau dist/ostrevane.gau build/windows/host/gaugehost.exe; do
  if cmp "$one"/gauges-*/"$file" "$two"/gauges-*/"$file"; then
    echo "same: $file"
  else
    echo "FAIL: $file differs between the two builds"
    failed=1
  fi
done
zip_one=$(ls "$base"/out-one/gauges-*-windows-x86.zip)
zip_two=$(ls "$base"/out-two/gauges-*-windows-x86.zip)
if cmp "$zip_one" "$zip_two" && cmp "$base/out-one/SHA256SUMS" "$base/out-two/SHA256SUMS"; then
  echo "same: $(basename "$zip_one") and SHA256SUMS"
else
  echo "FAIL: the archives differ"
  (cd "$base" && unzip -o -q -d unpacked-one "$zip_one" && unzip -o -q -d unpacked-two "$zip_two" &&
    diff -r unpacked-one unpacked-two) || true
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "the two builds are left in $one and $two to compare"
  exit 1
fi
rm -rf "$one"
echo "release reproducible: 1 passed, 0 failed"

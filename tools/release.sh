#!/bin/sh
# make release: the archive a panel author downloads, built from the commit
# checked out (HEAD) exported into a folder of its own, so that nothing of
# the working tree (changes, build folders, local files) gets in, and the
# same commit gives the same bytes wherever it is built.
#
#   tools/release.sh [--commit REV] [--work DIR [--again]] [--out DIR] [--keep] [--built]
#
# --commit builds REV instead of HEAD (tests/release_reproducible.sh builds
# one commit twice, whatever is committed meanwhile);
# --work builds in DIR (it must not exist yet; a temporary folder otherwise,
# removed after unless --keep); with --again DIR may hold an earlier build
# made so, which is brought to the commit file by file and built again as
# any build folder is, compiling only what changed; --built packs what this tree has built
# instead (its dist/*.gau and build/windows/host/gaugehost.exe), which it
# may only when the tree is REV as committed, with nothing changed: the
# reproducibility test compares that build with one from the exported
# commit; --out writes there (release/ by default):
#   gauges-VERSION-windows-x86.zip  and  SHA256SUMS
set -eu
root=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
rev=HEAD
work=""
out="$root/release"
keep=0
again=0
built=0
while [ $# -gt 0 ]; do
  case "$1" in
    --commit) rev=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --again) again=1; shift ;;
    --built) built=1; shift ;;
    *) echo "usage: tools/release.sh [--commit REV] [--work DIR [--again]] [--out DIR] [--keep] [--built]" >&2; exit 2 ;;
  esac
done

commit=$(git -C "$root" rev-parse --short=12 "$rev^{commit}")
version=$(git -C "$root" show "$commit:VERSION")
name="gauges-$version-windows-x86"
if [ "$rev" = HEAD ] && [ -n "$(git -C "$root" status --porcelain)" ]; then
  echo "release: the working tree has changes; building commit $commit as committed, without them" >&2
fi

if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/gauges-release.XXXXXX")
  [ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
else
  [ ! -e "$work" ] || [ "$again" = 1 ] || { echo "release: $work exists; name a new folder" >&2; exit 2; }
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  # What an earlier build of another version left.
  find "$work" -mindepth 1 -maxdepth 1 ! -name "gauges-$version" -exec rm -rf {} +
fi
out=$(mkdir -p "$out" && cd "$out" && pwd)

# Every date in the build is the commit's: the compiler's __DATE__ and the
# archive's entries alike.
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct "$commit")
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C
umask 022

src="$work/gauges-$version"
if [ "$built" = 1 ]; then
  if [ -n "$(git -C "$root" status --porcelain)" ] ||
    [ "$(git -C "$root" rev-parse --short=12 HEAD)" != "$commit" ]; then
    echo "release: --built wants the tree at commit $commit with nothing changed" >&2
    exit 2
  fi
  src=$root
else
# Brings folder $2 to the files of $1, writing only those that differ (at
# this time, so newer than what an earlier build made of them) and removing
# those $1 has not, its build folder aside.
sync_tree() {
  (cd "$1" && find . -type f) | while IFS= read -r f; do
    cmp -s "$1/$f" "$2/$f" || { mkdir -p "$(dirname "$2/$f")" && cp "$1/$f" "$2/$f"; }
  done
  (cd "$2" && find . -path ./build -prune -o -type f -print) | while IFS= read -r f; do
    [ -e "$1/$f" ] || rm -f "$2/$f"
  done
}
rm -rf "$work/exported"
mkdir -p "$work/exported" "$src"
git -C "$root" archive --format=tar --prefix="gauges-$version/" "$commit" | tar -x -C "$work/exported"
sync_tree "$work/exported/gauges-$version" "$src"
rm -rf "$work/exported"
# The third-party sources make fetches from Debian's source packages, taken
# from this tree's build when it has them (they are the same files).
for dir in httplib capstone; do
  if [ -d "$root/build/third_party/$dir" ]; then
    sync_tree "$root/build/third_party/$dir" "$src/build/third_party/$dir"
  fi
done

# The modules and the host alone: no test framework (a GoogleTest folder
# that is not there), no tests built.
(cd "$src" && cmake --preset windows -Wno-dev -Wno-deprecated -DGAUGE_COMMIT="$commit" -DGOOGLETEST_SOURCE_DIR="$src/none" >/dev/null &&
  cmake --build --preset gauges)
fi

# The host runs under this tree's wine prefix, which is set up once.
stage="$work/stage/$name"
rm -rf "$work/stage"
export WINEPREFIX="${WINEPREFIX:-$root/build/wine}"
"$src/tools/wine-run" --session "$src/tools/release-package.sh" "$src" "$stage" "$version" "$commit"

# The archive: names sorted, every entry dated at the commit, the same
# permissions, no extra fields (owner, times) nor folder entries.
find "$stage" -type f -exec chmod 644 {} + -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
rm -f "$out/$name.zip"
(cd "$work/stage" && find "$name" -type f | sort | zip -X -D -q -@ "$out/$name.zip")
(cd "$out" && sha256sum "$name.zip" >SHA256SUMS)
echo "release: $out/$name.zip (commit $commit)"
cat "$out/SHA256SUMS"

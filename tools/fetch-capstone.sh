#!/bin/sh
# Puts the sources of the disassembler `gaugehost check` reads a module's
# code with into DEST_DIR (its CMakeLists.txt at the top), if they are not
# there yet.
#   tools/fetch-capstone.sh DEST_DIR
#
# The sources come from Debian's source package, not its binary one: the
# binary package is a Linux shared object, which the Windows build cannot
# link, and the native build and the Windows build each compiling the same
# sources keeps their findings the same. The source package holds the
# upstream tarball (tools/debian-source.sh).
set -eu

DEST_DIR=${1:?usage: tools/fetch-capstone.sh DEST_DIR}
PACKAGE=capstone
VERSION=4.0.2

# The build file is moved in last: with it there, everything is.
[ -s "$DEST_DIR/CMakeLists.txt" ] && exit 0

. "$(dirname "$0")/debian-source.sh"

mkdir -p "$DEST_DIR"
work=$(mktemp -d "$DEST_DIR/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
download_source "$PACKAGE" "$work"

# Another upstream version would disassemble differently: only this one.
orig=$(ls "$work"/${PACKAGE}_${VERSION}.orig.tar.* 2>/dev/null | head -n 1)
if [ -z "$orig" ]; then
  echo "fetch-capstone: apt-get source gave no upstream tarball of $PACKAGE $VERSION" >&2
  exit 1
fi
mkdir "$work/tree"
tar -xf "$orig" -C "$work/tree" --strip-components=1
if [ ! -s "$work/tree/CMakeLists.txt" ] || [ ! -s "$work/tree/include/capstone/capstone.h" ]; then
  echo "fetch-capstone: $(basename "$orig") holds no CMakeLists.txt and capstone.h" >&2
  exit 1
fi
for entry in "$work"/tree/* "$work"/tree/.[!.]*; do
  [ -e "$entry" ] || continue
  name=$(basename "$entry")
  [ "$name" = CMakeLists.txt ] && continue
  rm -rf "${DEST_DIR:?}/$name"
  mv "$entry" "$DEST_DIR/$name"
done
mv "$work/tree/CMakeLists.txt" "$DEST_DIR/CMakeLists.txt"
echo "fetch-capstone: $DEST_DIR from $(basename "$orig")"

#!/bin/sh
# Puts the single-header HTTP library the `serve` command is built on into
# DEST_DIR/httplib.h, if it is not there yet.
#   tools/fetch-httplib.sh DEST_DIR
#
# The header comes from Debian's source package, not its binary one: the
# binary package splits the library into a header and a Linux shared object,
# which the Windows build cannot link. The source package holds the upstream
# single header (tools/debian-source.sh).
set -eu

DEST_DIR=${1:?usage: tools/fetch-httplib.sh DEST_DIR}
PACKAGE=cpp-httplib

[ -s "$DEST_DIR/httplib.h" ] && exit 0

. "$(dirname "$0")/debian-source.sh"

mkdir -p "$DEST_DIR"
work=$(mktemp -d "$DEST_DIR/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
download_source "$PACKAGE" "$work"

orig=$(ls "$work"/${PACKAGE}_*.orig.tar.* 2>/dev/null | head -n 1)
if [ -z "$orig" ]; then
  echo "fetch-httplib: apt-get source gave no upstream tarball of $PACKAGE" >&2
  exit 1
fi
member=$(tar -tf "$orig" | grep -E '^[^/]+/httplib\.h$' | head -n 1)
if [ -z "$member" ]; then
  echo "fetch-httplib: $(basename "$orig") holds no httplib.h" >&2
  exit 1
fi
tar -xf "$orig" -C "$work" "$member"
mv "$work/$member" "$DEST_DIR/httplib.h.tmp"
mv "$DEST_DIR/httplib.h.tmp" "$DEST_DIR/httplib.h"
echo "fetch-httplib: $DEST_DIR/httplib.h from $(basename "$orig")"

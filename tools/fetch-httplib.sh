#!/bin/sh
# Puts the single-header HTTP library the `serve` command is built on into
# DEST_DIR/httplib.h, if it is not there yet.
#   tools/fetch-httplib.sh DEST_DIR
#
# The header comes from Debian's source package, not its binary one: the
# binary package splits the library into a header and a Linux shared object,
# which the Windows build cannot link. The source package holds the upstream
# single header; apt checks the downloaded files against the signed index.
# Adds a deb-src entry of its own for that (once) and runs as root, or
# through sudo otherwise.
set -eu

DEST_DIR=${1:?usage: tools/fetch-httplib.sh DEST_DIR}
PACKAGE=cpp-httplib
SOURCES=/etc/apt/sources.list.d/gauges-sources.sources

[ -s "$DEST_DIR/httplib.h" ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ! -f "$SOURCES" ]; then
  printf '%s\n' \
    "Types: deb-src" \
    "URIs: http://deb.debian.org/debian" \
    "Suites: bookworm" \
    "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | $SUDO tee "$SOURCES" >/dev/null
  $SUDO apt-get update -qq
fi

mkdir -p "$DEST_DIR"
work=$(mktemp -d "$DEST_DIR/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A source index that is older than the entry (another machine's apt lists)
# knows no such package yet: read it afresh once.
if ! (cd "$work" && apt-get source --download-only -qq "$PACKAGE" >/dev/null 2>&1); then
  $SUDO apt-get update -qq
  (cd "$work" && apt-get source --download-only -qq "$PACKAGE" >/dev/null)
fi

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

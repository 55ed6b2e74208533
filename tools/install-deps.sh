#!/bin/sh
# Installs what a job needs, only if something is missing.
#   tools/install-deps.sh build   the modules and the Windows host, and wine
#                                 to check and draw them (make)
#   tools/install-deps.sh test    besides, the native build, the test
#                                 framework, sanitizers, fuzzers, the
#                                 benchmark and the browser test (make test,
#                                 make bench)
#   tools/install-deps.sh release besides build's, the archiver (make release)
# Runs as root, or through sudo otherwise. Whether 32-bit programs need QEMU
# here is tools/i386-support's business.
set -eu

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

BUILD_PACKAGES="cmake make g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 \
  libstb-dev"
TEST_PACKAGES="g++ libgtest-dev clang-format libbenchmark-dev clang lld libclang-rt-14-dev llvm chromium"

case "${1:-build}" in
  build) PACKAGES=$BUILD_PACKAGES ;;
  test) PACKAGES="$BUILD_PACKAGES $TEST_PACKAGES" ;;
  release) PACKAGES="$BUILD_PACKAGES zip unzip" ;;
  *) echo "usage: tools/install-deps.sh [build | test | release]" >&2; exit 2 ;;
esac

# The browser test runs on Node.js; a machine that has its own keeps it.
if [ "${1:-build}" = test ] && ! command -v npm >/dev/null; then PACKAGES="$PACKAGES nodejs npm"; fi

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# The browser test's npm package (playwright-core), as its lock file pins
# it: installed again only when the lock file is newer than what is there.
if [ "${1:-build}" = test ]; then
  browser="$(dirname "$0")/../tests/browser"
  if [ ! -e "$browser/node_modules/.package-lock.json" ] ||
    [ "$browser/package-lock.json" -nt "$browser/node_modules/.package-lock.json" ]; then
    (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi

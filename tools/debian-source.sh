# Sourced by the fetch-*.sh scripts: download_source PACKAGE DIR puts the
# files of Debian's source package PACKAGE (its upstream tarball among them)
# into DIR. apt checks them against the signed index. Adds a deb-src entry of
# our own for that (once) and runs apt as root, or through sudo otherwise.

download_source() {
  package=$1
  into=$2
  sources=/etc/apt/sources.list.d/gauges-sources.sources
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

  if [ ! -f "$sources" ]; then
    printf '%s\n' \
      "Types: deb-src" \
      "URIs: http://deb.debian.org/debian" \
      "Suites: bookworm" \
      "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | $sudo tee "$sources" >/dev/null
    $sudo apt-get update -qq
  fi
  # A source index that is older than the entry (another machine's apt
  # lists) knows no such package yet: read it afresh once.
  if ! (cd "$into" && apt-get source --download-only -qq "$package" >/dev/null 2>&1); then
    $sudo apt-get update -qq
    (cd "$into" && apt-get source --download-only -qq "$package" >/dev/null)
  fi
}

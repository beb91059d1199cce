# Downloads pinned Debian source packages; sourced by the scripts that build a library from one.
#
# download_debian_sources DEPS-DIR PINS PACKAGE=VERSION...
#   Leaves the files named in PINS ("sha256  file" lines) in DEPS-DIR/download, checked against their
#   sums, and downloads them only when they are not all there already. The caller defines
#   `quiet CMD...` (runs CMD with its output in the caller's log) and `fail MESSAGE` (reports and
#   exits).
download_debian_sources() {
  dds_deps=$1 dds_pins=$2
  shift 2
  dds_download=$dds_deps/download
  mkdir -p "$dds_download"
  echo "$dds_pins" | sed '/^$/d' >"$dds_download/SHA256SUMS"
  if (cd "$dds_download" && sha256sum --quiet -c SHA256SUMS) >/dev/null 2>&1; then return 0; fi
  echo "$(basename "$0"): downloading the source packages $*" >&2
  # A private apt state with source entries mirroring the system's binary ones, so that the
  # machine's own apt configuration is left as it is.
  dds_apt=$dds_deps/apt
  mkdir -p "$dds_apt/lists/partial" "$dds_apt/cache/archives/partial" "$dds_apt/sources"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$dds_apt/sources/debian.sources"
  fi
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$dds_apt/sources/debian.list"
  fi
  cat >"$dds_apt/apt.conf" <<END
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$dds_apt/sources";
Dir::State::Lists "$dds_apt/lists";
Dir::Cache "$dds_apt/cache";
APT::Sandbox::User "root";
END
  quiet apt-get -c "$dds_apt/apt.conf" update || fail "apt-get update of the source package lists failed"
  (cd "$dds_download" && quiet apt-get -c "$dds_apt/apt.conf" source --download-only "$@") ||
    fail "could not download $*; if the archive has moved on, update the pins in $0"
  (cd "$dds_download" && quiet sha256sum --quiet -c SHA256SUMS) ||
    fail "the downloaded source packages do not match their pinned SHA-256 sums"
}

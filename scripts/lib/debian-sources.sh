# shellcheck shell=sh
# Downloads Debian source packages; sourced by the scripts that build a library from one.
#
# debian_source DEPS-DIR PACKAGE VERSION UPSTREAM-PINS
#   Leaves the source package PACKAGE in DEPS-DIR/download and sets `debian_dsc` to its .dsc and
#   `debian_version` to the revision taken. That is VERSION when the archive has it; Debian keeps only
#   the newest revision of a stable package, so once VERSION has been replaced it is the newest
#   revision of the same upstream version that the archive offers (a newer revision of a stable
#   release carries security fixes, nothing else). apt checks every file it downloads against the
#   signed source index; UPSTREAM-PINS ("sha256  file" lines, one for each upstream tarball) pin
#   what stays the same across revisions, and are checked here. The revision taken for VERSION is
#   remembered, and nothing is downloaded while its files are all there.
#
#   The caller defines `quiet CMD...` (runs CMD with its output in the caller's log) and
#   `fail MESSAGE` (reports and exits).

# The upstream part of a Debian version: no epoch, no Debian revision.
debian_upstream_version() {
  dv_version=${1#*:}
  echo "${dv_version%-*}"
}

# debian_source_complete DSC UPSTREAM-PINS: the files of DSC are all beside it with the sums the .dsc
# gives, every upstream tarball it names is pinned, and every pinned file it names matches its pin.
debian_source_complete() {
  dsc_dir=$(dirname "$1")
  # The "Checksums-Sha256:" field of the .dsc as "sha256  file" lines.
  dsc_sums=$(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3 { print $1 "  " $3 }' "$1")
  [ -n "$dsc_sums" ] || return 1
  (cd "$dsc_dir" && echo "$dsc_sums" | sha256sum --quiet -c -) >/dev/null 2>&1 || return 1
  for dsc_file in $(echo "$dsc_sums" | awk '{ print $2 }'); do
    case $dsc_file in
      *.asc | *.debian.tar.* | *.diff.gz) continue ;;
      *.orig.tar.* | *.orig-*.tar.*) ;;
      *) continue ;;
    esac
    dsc_pin=$(echo "$2" | awk -v f="$dsc_file" '$2 == f { print $1 }')
    if [ -z "$dsc_pin" ]; then
      echo "the upstream tarball $dsc_file has no pinned SHA-256" >&2
      return 2
    fi
    if ! echo "$dsc_sums" | grep -qx "$dsc_pin  $dsc_file"; then
      echo "the upstream tarball $dsc_file does not match its pinned SHA-256" >&2
      return 2
    fi
    (cd "$dsc_dir" && echo "$dsc_pin  $dsc_file" | sha256sum --quiet -c -) >/dev/null 2>&1 || return 1
  done
  return 0
}

# The private apt state: source entries mirroring the system's binary ones, so that the machine's
# own apt configuration is left as it is. Its lists are brought up to date once per script run.
debian_apt_update() {
  dau_apt=$1/apt
  debian_apt_conf=$dau_apt/apt.conf
  if [ "${debian_apt_updated:-}" = "$dau_apt" ]; then return 0; fi
  mkdir -p "$dau_apt/lists/partial" "$dau_apt/cache/archives/partial" "$dau_apt/sources"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$dau_apt/sources/debian.sources"
  fi
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$dau_apt/sources/debian.list"
  fi
  cat >"$debian_apt_conf" <<END
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$dau_apt/sources";
Dir::State::Lists "$dau_apt/lists";
Dir::Cache "$dau_apt/cache";
APT::Sandbox::User "root";
END
  # Without --error-on=any an index that cannot be fetched is only a warning, and the lists of an
  # earlier run (or none) would be taken for what the archive offers today.
  quiet apt-get -c "$debian_apt_conf" --error-on=any update ||
    fail "the Debian archive could not be reached (apt-get update of the source package lists failed)"
  debian_apt_updated=$dau_apt
}

debian_source() {
  ds_deps=$1 ds_package=$2 ds_version=$3 ds_pins=$4
  ds_download=$ds_deps/download
  ds_record=$ds_download/$ds_package.revision
  ds_upstream=$(debian_upstream_version "$ds_version")
  mkdir -p "$ds_download"

  # The revision taken for this VERSION last time, when all its files are still there.
  if [ -f "$ds_record" ]; then
    read -r ds_named ds_taken <"$ds_record" || true
    if [ "${ds_named:-}" = "$ds_version" ] && [ -n "${ds_taken:-}" ]; then
      debian_dsc=$ds_download/${ds_package}_${ds_taken#*:}.dsc
      if [ -f "$debian_dsc" ] && debian_source_complete "$debian_dsc" "$ds_pins" 2>/dev/null; then
        # shellcheck disable=SC2034 # the caller's result
        debian_version=$ds_taken
        return 0
      fi
    fi
  fi

  debian_apt_update "$ds_deps"
  # Every revision of the package that the archive offers, and the ones of our upstream version.
  ds_offered=$(apt-cache -c "$debian_apt_conf" showsrc --only-source "$ds_package" 2>/dev/null |
    awk -v want="$ds_package" '/^Package:/ { p = $2 } /^Version:/ && p == want { print $2 }' | sort -uV)
  ds_taken=""
  for ds_candidate in $ds_offered; do
    [ "$(debian_upstream_version "$ds_candidate")" = "$ds_upstream" ] || continue
    if [ "$ds_candidate" = "$ds_version" ]; then
      ds_taken=$ds_candidate
      break
    fi
    if [ -z "$ds_taken" ] || dpkg --compare-versions "$ds_candidate" gt "$ds_taken"; then
      ds_taken=$ds_candidate
    fi
  done
  if [ -z "$ds_taken" ]; then
    if [ -z "$ds_offered" ]; then
      fail "the Debian archive offers no source package $ds_package"
    fi
    ds_list=$(echo "$ds_offered" | awk -v p="$ds_package" '{ printf "%s%s %s", (NR > 1 ? ", " : ""), p, $0 }')
    fail "the Debian archive no longer has $ds_package $ds_upstream; it offers $ds_list: update the pins in $0"
  fi
  if [ "$ds_taken" != "$ds_version" ]; then
    echo "$(basename "$0"): the Debian archive does not have $ds_package $ds_version; taking $ds_taken, the newest revision of $ds_package $ds_upstream that it has" >&2
  fi

  echo "$(basename "$0"): downloading the source package $ds_package $ds_taken" >&2
  (cd "$ds_download" && quiet apt-get -c "$debian_apt_conf" source --download-only --only-source \
    "$ds_package=$ds_taken") || fail "downloading the source package $ds_package $ds_taken failed"
  debian_dsc=$ds_download/${ds_package}_${ds_taken#*:}.dsc
  [ -f "$debian_dsc" ] || fail "downloading the source package $ds_package $ds_taken left no $debian_dsc"
  ds_why=$(debian_source_complete "$debian_dsc" "$ds_pins" 2>&1) ||
    fail "the source package $ds_package $ds_taken is not as pinned: ${ds_why:-its files do not match its .dsc}"
  echo "$ds_version $ds_taken" >"$ds_record"
  # shellcheck disable=SC2034 # the caller's result
  debian_version=$ds_taken
}

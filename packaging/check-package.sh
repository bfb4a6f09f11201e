#!/usr/bin/env bash
# Checks a built .deb as a desktop would meet it:
#   packaging/check-package.sh build/release/package/brassmoor-launcher_<version>_amd64.deb
# the desktop entry (desktop-file-validate), the AppStream metainfo (appstreamcli, offline),
# lintian without errors, the themed icon sizes, and a smoke test of the unpacked copy
# (packaging/smoke-test.sh in a test session). Pictures go to
# <build>/test-output/package/ (override with BRASSMOOR_PACKAGE_OUTPUT).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deb=$(realpath "${1:?usage: check-package.sh PACKAGE.deb}")
app_id=studio.brassmoor.launcher
output=${BRASSMOOR_PACKAGE_OUTPUT:-$(dirname "$(dirname "$deb")")/test-output/package}
mkdir -p "$output"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brassmoor-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"

# shellcheck source=checks.sh
source "$root/packaging/checks.sh"

icons_are_sized() {
  local size file
  for size in 32x32 128x128 256x256; do
    file="$scratch/root/usr/share/icons/hicolor/$size/apps/$app_id.png"
    [[ -f "$file" && "$(identify -format '%wx%h' "$file")" == "$size" ]] || { echo "no $size icon: $file"; return 1; }
  done
}

listing_is_complete() {
  local expected
  for expected in usr/bin/brassmoor-launcher "usr/share/applications/$app_id.desktop" \
    "usr/share/metainfo/$app_id.metainfo.xml" usr/share/doc/brassmoor-launcher/copyright \
    usr/share/doc/brassmoor-launcher/changelog.gz; do
    [[ -f "$scratch/root/$expected" ]] || { echo "missing in the package: /$expected"; return 1; }
  done
}

depends_from_shlibdeps() {
  # dpkg-shlibdeps names the libraries the program links; a hand list would miss some.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  [[ "$depends" == *libwebkit2gtk-4.1-0* && "$depends" == *libgtk-3-0* && "$depends" == *libsecret-1-0* ]]
}

check "the package holds the program, desktop entry, metainfo and Debian docs" listing_is_complete
check "themed icons at 32, 128 and 256 pixels" icons_are_sized
check "dependencies from dpkg-shlibdeps" depends_from_shlibdeps
check "desktop-file-validate" desktop-file-validate "$scratch/root/usr/share/applications/$app_id.desktop"
check "appstreamcli validate --no-net" appstreamcli validate --no-net "$scratch/root/usr/share/metainfo/$app_id.metainfo.xml"
check "lintian reports no errors" lintian --fail-on error --tag-display-limit 0 "$deb"
check "the unpacked copy starts and shows the sign-in screen" \
  "$root/scripts/test-session.sh" "$root/packaging/smoke-test.sh" "$scratch/root/usr/bin/brassmoor-launcher" "$output"

((failures == 0)) || { echo "$failures package checks failed"; exit 1; }
echo "every package check passed"

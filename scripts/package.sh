#!/usr/bin/env bash
# Builds the Debian package of the program as users get it and prints the .deb's path.
# Usage: scripts/package.sh [--from-build DIR] [--out DIR]
#   Without --from-build it builds the program in build-pkg/ (or VNSM_PACKAGE_BUILD_DIR) with
#   scripts/build-program.sh (optimised, with Debian's hardening); VNSM_SERVER_APK=<file> embeds
#   the phone-side server.
#   --from-build DIR packages a build configured that way and already built (the tests package
#   build-run/ so), building nothing.
#   --out DIR: where the .deb goes (default: the build folder).
# The .deb's path goes to standard output; a package without the server says so after it.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
from=""
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --from-build) from=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "package.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

package=vnscreenmirroring
arch=$(dpkg --print-architecture)

if [ -n "$from" ]; then
  if [ -n "${VNSM_SERVER_APK:-}" ]; then
    echo "package.sh: VNSM_SERVER_APK is embedded by a build: leave out --from-build" >&2
    exit 2
  fi
  build=$(cd "$from" && pwd)
else
  build=$src/${VNSM_PACKAGE_BUILD_DIR:-build-pkg}
  apk=""
  if [ -n "${VNSM_SERVER_APK:-}" ]; then
    [ -f "$VNSM_SERVER_APK" ] || { echo "package.sh: no file $VNSM_SERVER_APK" >&2; exit 1; }
    apk=$(realpath "$VNSM_SERVER_APK")
  fi
  VNSM_RUN_BUILD_DIR=$build VNSM_BUILD_JOBS=${VNSM_PACKAGE_JOBS:-$(nproc)} \
    scripts/build-program.sh -DVNSM_SERVER_APK="$apk" >&2
fi
# The program's version, as the build's project took it from the program's source.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }
server=$(sed -n 's/^VNSM_SERVER_APK:[A-Z]*=//p' "$build/CMakeCache.txt")
out=${out:-$build}
mkdir -p "$out"

umask 022
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"
chmod 755 "$root"
# Stripped as Debian ships programs; the kit's entries stay in the program's dynamic symbols.
DESTDIR=$root cmake --install "$build" --prefix /usr --strip >/dev/null
doc=$root/usr/share/doc/$package
install -d -m 755 "$doc"
install -m 644 packaging/debian/copyright "$doc/copyright"
maintainer=${VNSM_MAINTAINER:-VNScreenMirroring developers <developers@vnscreenmirroring.example>}
# One entry for the version, dated by the commit it is built from.
when=$(git log -1 --format=%cD 2>/dev/null || date -R)
printf '%s (%s) unstable; urgency=medium\n\n  * Version %s of the program.\n\n -- %s  %s\n' \
  "$package" "$version" "$version" "$maintainer" \
  "$when" | gzip -9n > "$doc/changelog.gz"
gzip -9n "$root"/usr/share/man/man1/*.1
install -d -m 755 "$root/usr/share/lintian/overrides"
install -m 644 packaging/debian/lintian-overrides "$root/usr/share/lintian/overrides/$package"
chmod -R u+rwX,go+rX,go-w "$root"

mkdir -p "$root/DEBIAN" "$work/debian"
install -m 755 packaging/debian/postrm "$root/DEBIAN/postrm"
# dpkg-shlibdeps reads the names from a control file and skips the libraries of the package it
# finds beside the DEBIAN folder.
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" > "$work/debian/control"
mapfile -t elves < <(find "$root/usr/lib/$package" -type f -exec sh -c \
  'head -c4 "$1" | grep -q "ELF" && echo "$1"' sh {} \;)
# As Debian strips: without the compilers' notes, which the install's strip keeps.
for elf in "${elves[@]}"; do
  objcopy --remove-section=.comment --remove-section=.note "$elf"
done
# It warns of what is ours and expected: the AirPlay library's name carries no version, and the kit's
# components take the kit from the program that loads them.
shlibs=$(cd "$work" && dpkg-shlibdeps -O -l"$root/usr/lib/$package" "${elves[@]}" 2> >(grep -v -e "libQvAirPlay.so'$" -e 'unresolvable reference to symbol' -e 'other similar warnings have been skipped' >&2) |
  sed -n 's/^shlibs:Depends=//p')
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
# adb for Android phones over USB, the face the layouts are drawn with; the Bonjour service,
# pkexec (the agent's root jobs), the desktop's opener and folder chooser as the system offers.
# An Android phone over USB runs a server of its own: the package says where it comes from.
if [ -n "$server" ]; then
  server_words=" The phone-side server that an Android phone over USB runs comes with this
 package."
else
  server_words=" The phone-side server that an Android phone over USB runs is not in this
 package: the first connect over USB offers to download it from the internet
 (about 70 kB, checked against its known size and SHA-256) into the user's
 data folder."
fi
cat > "$root/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $shlibs, adb, fonts-wqy-microhei
Recommends: avahi-daemon, pkexec, xdg-utils, zenity
Section: video
Priority: optional
Description: show the screens of Android phones live on this computer
 Shows the screen of an Android phone live in a window on this computer, with
 its sound: over USB through adb, or over Wi-Fi through a companion app. Up to
 five phones at once, each in a window of its own.
 .
 The picture can be rotated, shown full screen, kept on top and drawn on;
 screenshots and video recordings are saved as files. An Android phone can
 be driven with the mouse and the keyboard.
 .
 iPhones cannot connect on Linux yet, neither over the network nor over USB:
 the iPhone pages serve only simulated iPhones.
 .
$server_words
EOF
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
deb=$(cd "$out" && pwd)/${package}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Z"${VNSM_PACKAGE_COMPRESSION:-xz}" --build "$root" "$deb" >/dev/null
echo "$deb"
if [ -z "$server" ]; then
  echo "package.sh: built without the phone-side server: Android phones over USB need it fetched after installing (VNSM_SERVER_APK=<file> embeds it)" >&2
fi

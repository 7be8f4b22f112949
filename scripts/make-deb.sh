#!/usr/bin/env bash
# Builds the Debian package of Tagmind from this tree with debian/ and
# debhelper: build-deb/tagmind_<version>_<arch>.deb. Install it with
#
#   sudo apt-get install ./build-deb/tagmind_*.deb
#
# The build runs on a copy of the tree in build-deb/src (the tree itself is
# left as it is, uncommitted changes included in the copy); its log is
# build-deb/build.log. Installs debhelper and dpkg-dev when missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup.sh debhelper dpkg-dev

# The one version number is CMake's; debian/changelog must say the same.
version="$(sed -n 's/^project(tagmind VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)"
changelog_version="$(dpkg-parsechangelog -S Version)"
if [ "$version" != "$changelog_version" ]; then
  echo "make-deb: CMakeLists.txt says version $version, debian/changelog $changelog_version:" \
       "add a debian/changelog entry for $version (dch -v $version)" >&2
  exit 1
fi

out="$root/build-deb"
rm -rf "$out"
mkdir -p "$out/src/tagmind-$version"
tar --exclude='./build*' --exclude=./.git --exclude=./scratch -cf - . | tar -xf - -C "$out/src/tagmind-$version"

echo "Building the package (log: build-deb/build.log)..."
if ! (cd "$out/src/tagmind-$version" &&
      DEB_BUILD_OPTIONS="parallel=$(nproc) noddebs" dpkg-buildpackage -b -us -uc) >"$out/build.log" 2>&1; then
  tail -n 30 "$out/build.log" >&2
  echo "make-deb: the package build failed; build-deb/build.log has all of it" >&2
  exit 1
fi
mv "$out"/src/tagmind_*.deb "$out/"
rm -rf "$out/src"
ls "$out"/tagmind_*.deb

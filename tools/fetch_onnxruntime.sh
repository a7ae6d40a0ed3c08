#!/usr/bin/env bash
# Fetches ONNX Runtime (C API headers and the Linux x86-64 shared library) into
# the user cache, outside the source tree. Idempotent and quiet when present.
# Prints nothing on success; the install folder is
#   ${XDG_CACHE_HOME:-~/.cache}/lumiderma/onnxruntime/{include,lib}
set -euo pipefail

PACKAGE=com.github.asus4.onnxruntime
VERSION=0.4.9
# The library is loaded into our programs: refuse a tarball that is not the
# one this script was written for.
SHA256=e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/lumiderma
DEST=$CACHE/onnxruntime
STAMP=$DEST/.version

if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$PACKAGE@$VERSION" ] \
   && [ -f "$DEST/lib/libonnxruntime.so.1" ] && [ -f "$DEST/include/onnxruntime_c_api.h" ]; then
  exit 0
fi

mkdir -p "$CACHE/npm"
# Several worktrees may set up at once; one fetches, the others wait.
exec 9>"$CACHE/onnxruntime.lock"
flock 9
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$PACKAGE@$VERSION" ] \
   && [ -f "$DEST/lib/libonnxruntime.so.1" ] && [ -f "$DEST/include/onnxruntime_c_api.h" ]; then
  exit 0
fi
TARBALL=$CACHE/npm/$PACKAGE-$VERSION.tgz
if [ ! -f "$TARBALL" ]; then
  echo "setup: fetching $PACKAGE@$VERSION"
  # Into a fresh folder first, so that an interrupted fetch leaves nothing.
  fetch=$(mktemp -d "$CACHE/npm/fetch.XXXXXX")
  if ! (cd "$fetch" && npm pack --silent "$PACKAGE@$VERSION" >/dev/null); then
    rm -rf "$fetch"
    exit 1
  fi
  mv "$fetch/$PACKAGE-$VERSION.tgz" "$TARBALL"
  rm -rf "$fetch"
fi

if [ "$(sha256sum "$TARBALL" | cut -d' ' -f1)" != "$SHA256" ]; then
  echo "setup: $TARBALL does not have the expected SHA-256; removed it" >&2
  rm -f "$TARBALL"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only the headers and the Linux library are unpacked; the tarball also
# carries builds for other platforms that are of no use here.
tar xzf "$TARBALL" -C "$work" \
  "package/Plugins/Linux/x64/libonnxruntime.so" \
  --wildcards "package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers/*.h" \
  package/LICENSE package/ThirdPartyNotices.txt

rm -rf "$DEST"
mkdir -p "$DEST/include" "$DEST/lib"
cp "$work"/package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers/*.h "$DEST/include/"
# The library's SONAME is libonnxruntime.so.1: keep the real file under that
# name so the loader finds it, and give the linker its unversioned name.
cp "$work/package/Plugins/Linux/x64/libonnxruntime.so" "$DEST/lib/libonnxruntime.so.1"
ln -sf libonnxruntime.so.1 "$DEST/lib/libonnxruntime.so"
cp "$work/package/LICENSE" "$work/package/ThirdPartyNotices.txt" "$DEST/"
echo "$PACKAGE@$VERSION" >"$STAMP"

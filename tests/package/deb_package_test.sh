#!/usr/bin/env bash
# Builds the package, runs lintian on it, unpacks it into a temporary root and runs the tool there: it must
# load the root's own bundle and render what the build tree renders, byte for byte.
#   deb_package_test.sh SOURCE_DIR PACKAGE_BUILD_DIR BUILT_TESSEL_RENDER INPUT_WAV VERSION HAS_LV2 HAS_LV2_UI
set -euo pipefail
src=$1 build=$2 built_render=$3 input=$4 version=$5 has_lv2=$6 has_lv2_ui=${7:-1}

for tool in dpkg-deb dpkg-shlibdeps lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (scripts/install-deps installs the packaging tools)"
    exit 77
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/deb-package-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$src/scripts/build-deb" "$build" "$tmp/out" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "build-deb"; }
deb="$tmp/out/zrv-tessel_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb; build-deb wrote: $(ls "$tmp/out")"

echo "== lintian"
status=0
lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$tmp/lintian.log" || true
[ "$status" = 0 ] || fail "lintian reports errors or warnings (exit $status)"

echo "== contents"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends lacks what dpkg-shlibdeps finds"
owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
[ "$owners" = "root/root" ] || fail "entries not owned by root: $owners"
root="$tmp/root"
dpkg-deb -x "$deb" "$root"
{
  echo "-rwxr-xr-x usr/bin/tessel-render"
  for art in amber-off amber-on arc base lighting pose rotor studio; do
    echo "-rw-r--r-- usr/lib/vst3/ZRV Tessel.vst3/Contents/Resources/ZRVArtwork/$art.png"
  done
  echo "-rw-r--r-- usr/lib/vst3/ZRV Tessel.vst3/Contents/x86_64-linux/ZRV Tessel.so"
  if [ "$has_lv2" = 1 ]; then
    files=(manifest.ttl zrv-tessel.ttl zrv-tessel.so)
    if [ "$has_lv2_ui" = 1 ]; then
      files+=(zrv-tessel-ui.ttl zrv-tessel-ui.so)
      for art in amber-off amber-on arc base lighting pose rotor studio; do
        files+=("Contents/Resources/ZRVArtwork/$art.png")
      done
    fi
    for f in "${files[@]}"; do
      echo "-rw-r--r-- usr/lib/lv2/zrv-tessel.lv2/$f"
    done
  fi
  echo "-rw-r--r-- usr/share/doc/zrv-tessel/changelog.gz"
  echo "-rw-r--r-- usr/share/doc/zrv-tessel/copyright"
  echo "-rw-r--r-- usr/share/man/man1/tessel-render.1.gz"
} | LC_ALL=C sort >"$tmp/expected"
(cd "$root" && find . -mindepth 1 ! -type d -printf '%M %P\n' | LC_ALL=C sort) >"$tmp/actual"
diff -u "$tmp/expected" "$tmp/actual" || fail "the package's files differ from the list above"
if grep -rlF -e "$src" -e "$build" "$root"; then fail "build paths in the files above"; fi

echo "== the unpacked tool"
mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
[ "$("$root/usr/bin/tessel-render" --version)" = "tessel-render $version" ] || fail "--version"
"$root/usr/bin/tessel-render" --info >info.txt || fail "--info: $(cat info.txt)"
grep -qxF "plug-in: $root/usr/lib/vst3/ZRV Tessel.vst3" info.txt || fail "loaded another bundle: $(cat info.txt)"
"$root/usr/bin/tessel-render" "$input" packaged.wav --amount +50 --delta packaged-delta.wav >/dev/null
"$built_render" "$input" built.wav --amount +50 --delta built-delta.wav >/dev/null
cmp packaged.wav built.wav || fail "the packaged render differs from the build tree's"
cmp packaged-delta.wav built-delta.wav || fail "the packaged delta differs from the build tree's"
echo "package test passed: $(basename "$deb")"

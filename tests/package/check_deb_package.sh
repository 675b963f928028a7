#!/usr/bin/env bash
# Builds the Debian package from the existing build tree (cpack only runs the install rules), has
# lintian check it, unpacks it into a scratch root and starts the programs from there.
# Usage: check_deb_package.sh CPACK BUILD_DIR VERSION
set -euo pipefail

cpack=$1
build_dir=$2
version=$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dayloom-package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home
mkdir -p "$HOME"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The package, made into the scratch folder so a package the user made in the build tree stays.
if ! "$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack could not make the package" >&2
  exit 1
fi
shopt -s nullglob
debs=("$scratch/out"/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: expected one package, cpack made ${#debs[@]}: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "dayloom_${version}_${arch}.deb" ] || fail "package file named $(basename "$deb")"

# The control fields: name, version, and dependencies both found by dpkg-shlibdeps (the
# libraries the programs link) and those only known to be loaded at run time.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = dayloom ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not '$version'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = graphics ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
echo "Depends: $depends"
depends_names=$(echo "$depends" | sed -E 's/\([^)]*\)//g; s/[,|]/\n/g' | tr -d ' ')
for package in 'libc6' 'libqt6core6' 'libqt6widgets6' 'libqt6multimedia6' 'libavcodec[0-9]+' 'libdlib[0-9.]+' \
               'libexif[0-9]+' 'libdlib-data' 'libqt6svg6' 'gstreamer1\.0-plugins-base' 'gstreamer1\.0-plugins-good' \
               'gstreamer1\.0-plugins-bad' 'libheif[0-9]+'; do
  grep -Eqx "$package" <<<"$depends_names" || fail "Depends lacks $package"
done

# Lintian: warnings are shown, any error fails the test.
set +e
lintian --fail-on error --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1
lintian_status=$?
set -e
cat "$scratch/lintian.log"
if [ $lintian_status -ne 0 ] || grep -q '^E:' "$scratch/lintian.log"; then
  fail "lintian reports errors (exit status $lintian_status)"
fi

# Every file lives under /usr and is owned by root.
while read -r _ owner _ _ _ path _; do
  case "$path" in
    ./ | ./usr/ | ./usr/*) ;;
    *) fail "file outside /usr: $path" ;;
  esac
  [ "$owner" = root/root ] || fail "$path owned by $owner"
done < <(dpkg-deb --contents "$deb")

root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/bin/dayloom usr/bin/dayloom-cli \
            usr/share/applications/dayloom.desktop \
            usr/share/metainfo/io.github.dayloom.Dayloom.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/dayloom.svg \
            usr/share/icons/hicolor/symbolic/apps/dayloom-symbolic.svg \
            usr/share/doc/dayloom/copyright usr/share/doc/dayloom/changelog.gz \
            usr/share/man/man1/dayloom.1.gz usr/share/man/man1/dayloom-cli.1.gz; do
  [ -f "$root/$file" ] || fail "missing /$file"
done
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/io.github.dayloom.Dayloom.metainfo.xml" \
  || fail "the metainfo does not name release $version"
zcat "$root/usr/share/doc/dayloom/changelog.gz" | head -n 1 | grep -q "^dayloom ($version) " \
  || fail "the changelog does not start with version $version"

# The programs are stripped and find their libraries on the system alone: no run path into the
# build tree, and LD_LIBRARY_PATH unset when they start.
for program in dayloom dayloom-cli; do
  binary=$root/usr/bin/$program
  [ -x "$binary" ] || { fail "/usr/bin/$program is not executable"; continue; }
  if readelf --section-headers "$binary" | grep -q '\.debug_'; then fail "$program is not stripped"; fi
  if readelf --dynamic "$binary" | grep -Eq 'RPATH|RUNPATH'; then fail "$program has a run path"; fi
done
check_version() {
  local program=$1 expected=$2 output
  if ! output=$(cd "$scratch" && env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$root/usr/bin/$program" --version 2>&1); then
    fail "$program --version failed: $output"
  elif [ "$output" != "$expected" ]; then
    fail "$program --version printed '$output', not '$expected'"
  fi
}
check_version dayloom "Dayloom $version"
check_version dayloom-cli "dayloom-cli $version"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "dayloom_${version}_${arch}.deb: built, lintian-clean of errors, unpacks and runs"

#!/usr/bin/env bash
# Builds the Debian package from the release build and tries it as someone who
# installed it would: unpacked into a temporary root, with the trees it was
# built from out of reach, its deskward makes a machine, starts it by keys and
# shows its state.  Run after the release build (scripts/test.sh does).
#   scripts/check_package.sh            build, unpack and try the package
#   scripts/check_package.sh --try ROOT try the program unpacked in ROOT (used inside)
set -euo pipefail

fail() {
  echo "check_package: $*" >&2
  exit 1
}

# Runs a command and checks its exit code; its output is kept in $out.
expect() {
  local code=$1
  shift
  local got=0
  out=$("$@" 2>&1) || got=$?
  [ "$got" -eq "$code" ] || fail "'$*' exited $got, not $code:"$'\n'"$out"
}

try_program() {
  local root=$1
  local deskward=$root/usr/bin/deskward
  local machine=$root/home/tester/machine
  unset DISPLAY
  expect 0 "$deskward" --version
  [[ $out == "deskward "* ]] || fail "--version says: $out"
  expect 0 sh -c "printf 'PACKAGED1\n' | '$deskward' init '$machine' --owner-password-stdin"
  expect 0 sh -c "printf '~' | '$deskward' start '$machine' --keys-file -"
  [[ $out == *"Casual User"* ]] || fail "the casual login is not in the report:"$'\n'"$out"
  expect 3 "$deskward" status "$machine" --check
  expect 0 "$deskward" status "$machine"
  [[ $out == *LOCKED* ]] || fail "status does not show the lock:"$'\n'"$out"
  expect 0 sh -c "printf 'PACKAGED1~' | '$deskward' start '$machine' --keys-file -"
  expect 0 "$deskward" status "$machine" --check
  echo "check_package: init, a scripted start and status work from the unpacked package alone"
}

if [ "${1:-}" = "--try" ]; then
  try_program "$2"
  exit 0
fi

cd "$(dirname "$0")/.."
source_dir=$(pwd -P)
build_dir=$source_dir/build
[ -x "$build_dir/bin/deskward" ] || fail "no release build in $build_dir (cmake --build --preset release)"
# The package takes the program and its man page as the build left them.
cmake --build --preset release --target deskward_cli man_page >/dev/null

package_dir=$build_dir/package
rm -rf "$package_dir"
cpack_log=$(cd "$build_dir" && cpack -G DEB -B "$package_dir" 2>&1) || fail "cpack failed:"$'\n'"$cpack_log"
debs=("$package_dir"/deskward_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no package in $package_dir"
deb=${debs[0]}

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/deskward ./usr/share/man/man1/deskward.1.gz \
            ./usr/share/deskward/default_machine/C/WINDOWS/WIN.INI \
            ./usr/share/deskward/default_machine/C/WINDOWS/ORVWARD.INI; do
  grep -q " $path\$" <<<"$contents" || fail "$path is not in the package"
done
for field in Package Version Maintainer Depends; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field field"
done

root=$(mktemp -d /tmp/deskward-package.XXXXXX)
trap 'rm -rf "$root"' EXIT
case "$root/" in "$source_dir"/*) fail "the temporary root $root lies in the source tree" ;; esac
dpkg-deb -x "$deb" "$root"
if grep -q -a -F -e "$source_dir" -e "$build_dir" "$root/usr/bin/deskward"; then
  fail "the packaged program holds a path of the tree it was built in ($source_dir)"
fi

# The source tree (the build tree is in it) hidden behind an empty folder, in a
# mount namespace of this check's own: the program sees only what it installed.
script=$root/check_package.sh
cp "$source_dir/scripts/check_package.sh" "$script"
hide="mount -t tmpfs -o ro tmpfs '$source_dir' && bash '$script' --try '$root'"
if unshare -m true 2>/dev/null; then
  unshare -m sh -c "$hide"
elif unshare -rm true 2>/dev/null; then
  unshare -rm sh -c "$hide"
else
  echo "check_package: no mount namespace here; the source tree stays visible (the program holds no path of it)"
  bash "$script" --try "$root"
fi
echo "check_package: $(basename "$deb") ($(dpkg-deb -f "$deb" Installed-Size) KB installed)"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The stripped install and the Debian package hold the program, its manual
# page, the copyright file and the changelog, and nothing else; the package
# is one lintian finds no error or warning in.
#
#   package_test.sh BUILD-FOLDER
#
# Exits 0 when all is right, 1 when not, 77 (skipped) when everything else
# was right but lintian or dpkg-deb is not installed to check the package.
set -uo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD-FOLDER" >&2
  exit 2
fi
build=$(realpath "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/paklist-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
unchecked=()

expected=$'bin/paklist
share/doc/paklist/changelog.gz
share/doc/paklist/copyright
share/man/man1/paklist.1.gz'

# Debian's "gzip -9n": no file name (FLG 0), no time (MTIME 0), so that
# builds of the same text are identical; most compression (XFL 2).
check_gzip() {
  local file=$1 source=$2 header
  header=$(od -An -tx1 -N10 "$file" | tr -d ' \n')
  [[ $header == 1f8b0800000000000203 ]] ||
    fail "$file is not compressed with gzip -9n (header $header)"
  gzip -dc "$file" | cmp -s - "$source" || fail "$file does not hold $source"
}

# The program has neither a symbol table nor debugging information left.
check_stripped() {
  local sections
  sections=$(readelf -SW "$1" 2>&1) || {
    fail "readelf could not read $1: $sections"
    return
  }
  if grep -Eq '\.symtab|\.debug_' <<<"$sections"; then
    fail "$1 is not stripped: $(grep -Eo '\.symtab|\.debug_[a-z_]+' <<<"$sections" | tr '\n' ' ')"
  fi
}

# The words of a text, blanks and line ends all alike.
words() { tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

# The licence text in the copyright file's own License paragraph, unfolded,
# is LICENSE's permission notice and disclaimer, word for word.
check_copyright() {
  local file=$1 theirs ours
  ours=$(awk 'BEGIN { RS = ""; FS = "\n" } $1 == "License: Expat" { for (i = 2; i <= NF; i++) print $i }' \
    "$file" | sed 's/^ //; s/^\.$//' | words)
  theirs=$(sed '1,/^Copyright/d' "$top/LICENSE" | words)
  if [ -z "$ours" ] || [ "$ours" != "$theirs" ]; then
    fail "the licence text in $file is not LICENSE's"
  fi
  grep -q "^Copyright: .*$(sed -n 's/^Copyright (c) //p' "$top/LICENSE")\$" "$file" ||
    fail "$file does not name LICENSE's copyright holder"
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$file" ||
    fail "$file is not in the machine-readable format"
}

# The files of a tree (an install prefix, or the package's usr/) checked
# against the expected list and their sources.
check_tree() {
  local root=$1 what=$2 files
  files=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
  [ "$files" = "$expected" ] || fail "$what holds: $files"
  [ -x "$root/bin/paklist" ] || fail "the program in $what is not executable"
  local version
  version=$("$root/bin/paklist" --version)
  [ "$version" = "paklist .90b1" ] || fail "the program in $what says '$version'"
  check_stripped "$root/bin/paklist"
  check_gzip "$root/share/man/man1/paklist.1.gz" "$top/docs/paklist.1"
  check_gzip "$root/share/doc/paklist/changelog.gz" "$top/packaging/changelog"
  cmp -s "$root/share/doc/paklist/copyright" "$top/packaging/copyright" ||
    fail "the copyright file in $what is not packaging/copyright"
}

check_copyright "$top/packaging/copyright"

# cmake --install --strip into a prefix of our own.
if cmake --install "$build" --prefix "$work/prefix" --strip >"$work/install.log" 2>&1; then
  check_tree "$work/prefix" "the install"
else
  fail "cmake --install failed: $(cat "$work/install.log")"
fi

# The Debian package, made by CPack.
deb=
if ! command -v dpkg-deb >/dev/null 2>&1; then
  unchecked+=("the package (no dpkg-deb)")
elif cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  deb=$(find "$work/package" -maxdepth 1 -name '*.deb')
  if [ "$(printf '%s\n' "$deb" | grep -c .)" -ne 1 ]; then
    fail "expected one .deb, found: $deb"
    deb=
  else
    field() { dpkg-deb -f "$deb" "$1"; }
    listing=$(dpkg-deb -c "$deb")
    printf '%s\n' "$listing" | grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/paklist$' ||
      fail "the program in the package is not root's and 0755: $listing"
    dpkg-deb -x "$deb" "$work/unpacked"
    check_tree "$work/unpacked/usr" "the package"
    cmp -s "$work/unpacked/usr/bin/paklist" "$work/prefix/bin/paklist" ||
      fail "the package's program differs from the stripped install's"
    [ "$(field Package)" = paklist ] || fail "package name: $(field Package)"
    [ -n "$(field Maintainer)" ] || fail "the package names no maintainer"
    field Description | grep -q 'QWK' || fail "the package has no description"
    # The program's own version, .90b1, and the changelog's latest entry.
    [ "$(field Version)" = "0.90~b1" ] || fail "version: $(field Version)"
    logged=$(dpkg-parsechangelog -l "$top/packaging/changelog" -S Version 2>&1)
    [ "$logged" = "$(field Version)" ] ||
      fail "the changelog's latest entry is $logged, the package $(field Version)"
    [ "$(field Section)" = utils ] || fail "section: $(field Section)"
    [ "$(field Priority)" = optional ] || fail "priority: $(field Priority)"
    # Worked out by dpkg-shlibdeps: the program needs the C library.
    field Depends | grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' ||
      fail "the package does not depend on libc6: '$(field Depends)'"
  fi
else
  fail "cpack failed: $(cat "$work/cpack.log")"
fi

# lintian, as Debian's archive would run it. Not as root, which it advises
# against: as nobody, with a folder of its own to unpack into.
if [ -z "$deb" ]; then
  :
elif ! command -v lintian >/dev/null 2>&1; then
  unchecked+=("lintian (not installed)")
else
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    mkdir "$work/lintian"
    chown nobody:nogroup "$work/lintian"
    chmod 0755 "$work" "$work/package"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups
      env HOME="$work/lintian" TMPDIR="$work/lintian")
  fi
  # --no-cfg: a local lintianrc could suppress tags.
  if ! "${as_user[@]}" lintian --no-cfg --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
    fail "lintian: $(cat "$work/lintian.log")"
  elif grep -Eq '^[EW]: ' "$work/lintian.log"; then
    fail "lintian: $(cat "$work/lintian.log")"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
if [ ${#unchecked[@]} -gt 0 ]; then
  echo "SKIP: not checked: ${unchecked[*]}" >&2
  exit 77
fi
echo "package checks passed"

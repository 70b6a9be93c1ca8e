#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The install and the Debian package hold the program and its manual page,
# and nothing else.
#
#   package_test.sh BUILD-FOLDER
#
# Exits 0 when both are right, 1 when not, 77 (skipped) without dpkg-deb.
set -uo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD-FOLDER" >&2
  exit 2
fi
build=$(realpath "$1")
if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "SKIP: dpkg-deb is not installed, so the package was not checked" >&2
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/paklist-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expected=$'bin/paklist\nshare/man/man1/paklist.1'

# cmake --install into a prefix of our own.
if cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
  installed=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)
  [ "$installed" = "$expected" ] || fail "cmake --install put in: $installed"
  [ -x "$work/prefix/bin/paklist" ] || fail "the installed program is not executable"
  version=$("$work/prefix/bin/paklist" --version)
  [ "$version" = "paklist .90b1" ] || fail "the installed program says '$version'"
  grep -q '^\.TH PAKLIST 1' "$work/prefix/share/man/man1/paklist.1" ||
    fail "the installed manual page is not paklist(1)"
else
  fail "cmake --install failed: $(cat "$work/install.log")"
fi

# The Debian package, made by CPack.
if cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  deb=$(find "$work/package" -maxdepth 1 -name '*.deb')
  if [ "$(printf '%s\n' "$deb" | grep -c .)" -ne 1 ]; then
    fail "expected one .deb, found: $deb"
  else
    listing=$(dpkg-deb -c "$deb")
    files=$(printf '%s\n' "$listing" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
    [ "$files" = "$expected" ] || fail "the package holds: $files"
    printf '%s\n' "$listing" | grep -Eq '^-rwxr-xr-x .* \./usr/bin/paklist$' ||
      fail "the program in the package is not executable: $listing"
    [ "$(dpkg-deb -f "$deb" Package)" = paklist ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package names no maintainer"
    dpkg-deb -f "$deb" Description | grep -q 'QWK' || fail "the package has no description"
    # The program's own version, .90b1.
    [ "$(dpkg-deb -f "$deb" Version)" = "0.90~b1" ] || fail "version: $(dpkg-deb -f "$deb" Version)"
  fi
else
  fail "cpack failed: $(cat "$work/cpack.log")"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "package checks passed"

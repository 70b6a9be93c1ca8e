# SPDX-License-Identifier: MIT
# Sourced by scripts/test and scripts/demo: makes sure the Debian packages a
# step needs are there. As root it installs what is missing; otherwise it
# prints the one command that would, and stops.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq "${missing[@]}" >&2
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# The packages every build needs.
BUILD_PACKAGES=(cmake g++ make)

# What the tests need besides. The package test makes the Debian package
# (dpkg-dev's dpkg-shlibdeps and file work out its Depends) and checks it
# with lintian; the packer-and-transfer test packs with zip and sends with
# lrzsz's sz to its rz; the copy-back's clones are tried on an XFS image.
TEST_PACKAGES=(libgtest-dev libgmock-dev tmux e2fsprogs xfsprogs dpkg-dev file lintian zip lrzsz)

# What scripts/fuzz needs besides: clang and its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# What bench/run needs besides: Google Benchmark, hyperfine, GNU time, XFS tools, strace,
# Python for the Python peer and a C compiler for the C floor.
BENCH_PACKAGES=(libbenchmark-dev hyperfine time xfsprogs strace python3 gcc)

#!/usr/bin/env bash
# Installs, from Debian's packages, whatever this machine lacks:
#   install-deps.sh          to build the door (make, make demo, make install)
#   install-deps.sh windows  to cross-build the Windows programs (make windows)
#   install-deps.sh test     to build and test it, the Windows build too (make test)
set -euo pipefail
# The build: skorwall draws its pictures with libansilove.
packages=(cmake make g++ libansilove-dev)
# The Windows programs: MinGW-w64's cross compiler, and zip for the package.
windows=(g++-mingw-w64-x86-64-posix mingw-w64-tools zip)
[ "${1:-}" = "windows" ] && packages+=("${windows[@]}")
if [ "${1:-}" = "test" ]; then
  packages+=(libgtest-dev libgmock-dev clang libclang-rt-dev socat telnet faketime
             python3 python3-pyte tmux clang-format)
  # skorwall's tests: PNGs read with libpng, a web page by headless chromium in a known
  # monospace font.
  packages+=(libpng-dev chromium fonts-dejavu-core)
  # skorwall killed at its system calls, and a rename held back, by strace.
  packages+=(strace)
  # The Windows build's tests run under Wine (wine64 for 64-bit programs, run as `wine`), with
  # GoogleTest built from its sources for MinGW.
  packages+=("${windows[@]}" wine wine64 googletest)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

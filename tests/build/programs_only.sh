#!/usr/bin/env bash
# `make` (and so `make demo` and `make install`) builds the three programs and none of the tests
# or benchmarks, even where GoogleTest is installed: what its build step would compile in a fresh
# build directory, asked of the build tool without compiling anything.
set -euo pipefail
source_dir="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cmake -S "$source_dir" -B "$tmp/build" >/dev/null
step="$(make -s -n -C "$source_dir" build BUILD="$tmp/build" | grep '^cmake --build')"
# -k: in a dry run the libraries are never made, so a program's link step finds none
eval "$step -- -n -k" >"$tmp/plan" 2>/dev/null || true
for program in game/main.cpp setup/main.cpp walltool/main.cpp; do
  grep -q "$program" "$tmp/plan" || { echo "the build does not compile $program"; exit 1; }
done
if grep -E '(_test|_bench)\.cpp' "$tmp/plan" | head -3; then
  echo "the programs' build also compiles tests or benchmarks (above)"
  exit 1
fi

#!/usr/bin/env bash
# Fails when a tracked .cpp or .h file differs from .clang-format; names every such file.
#     scripts/check-format.sh           every tracked file
#     scripts/check-format.sh FILE...   only these (paths from the top of the tree)
set -uo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
    echo "clang-format is not installed (scripts/install-deps.sh)" >&2
    exit 2
fi
if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
differ=0
for f in "${files[@]}"; do
    if [ ! -f "$f" ]; then
        echo "no such file: $f"
        differ=$((differ + 1))
    elif ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
        echo "differs from .clang-format: $f"
        differ=$((differ + 1))
    fi
done
if [ "$differ" -gt 0 ]; then
    echo "$differ of ${#files[@]} files differ: clang-format --dry-run FILE shows how," \
         "clang-format -i FILE formats it" >&2
    exit 1
fi
echo "all ${#files[@]} files match .clang-format"

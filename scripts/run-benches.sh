#!/usr/bin/env bash
# Runs every benchmark of a build, whatever the earlier ones gave, then prints one table of the
# goals they reported (their "@goal" lines). Exits non-zero when a goal was missed or a
# benchmark failed.
#
#     scripts/run-benches.sh BUILD_DIR
set -u
build=${1:-build}
log=$(mktemp)
goals=$(mktemp)
trap 'rm -f "$log" "$goals"' EXIT
status=0
for bench in "$build"/*_bench; do
    name=$(basename "$bench")
    echo "== $name"
    "$bench" | tee "$log"
    rc=${PIPESTATUS[0]}
    grep '^@goal' "$log" | sed "s/^@goal/$name/" >> "$goals"
    if [ "$rc" -ne 0 ]; then
        status=1
        printf '%s\t%s\t%s\t%s\t%s\n' "$name" "the run" "exit code $rc" "exit code 0" \
            "MISSED" >> "$goals"
    fi
done
grep -q $'\tMISSED$' "$goals" && status=1
echo
echo "== goals"
awk -F'\t' '
    { for (i = 1; i <= 5; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
    END {
        split("benchmark figure measured goal result", head, " ")
        for (i = 1; i <= 5; i++) if (length(head[i]) > w[i]) w[i] = length(head[i])
        for (i = 1; i <= 5; i++) printf "%-*s%s", w[i], head[i], i < 5 ? "  " : "\n"
        for (r = 1; r <= NR; r++)
            for (i = 1; i <= 5; i++) printf "%-*s%s", w[i], cell[r, i], i < 5 ? "  " : "\n"
    }' "$goals"
if [ "$status" -eq 0 ]; then echo "every goal met"; else echo "a goal was missed"; fi
exit "$status"

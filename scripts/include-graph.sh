#!/usr/bin/env bash
# Prints the include graph of door/ and platform/, one module a line with the modules of its own
# layer that it includes, and fails when the modules include each other in a circle. A module is
# a header with its .cpp and its _internal.h. The one circle allowed is door/'s core (output,
# input and status: every character polls the clock and the stop keys, the clock redraws the
# status bar); it is checked as a single module, so nothing else may close a circle through it.
#
#   scripts/include-graph.sh [source directory]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

declare -A core=([door]="input output status" [platform]="")

module_of() { # file name -> module name
  local m="${1##*/}"
  m="${m%.*}"
  echo "${m%_internal}"
}

failed=0
for layer in door platform; do
  edges=""
  declare -A uses=()
  for file in "$layer"/*.h "$layer"/*.cpp; do
    from="$(module_of "$file")"
    uses[$from]="${uses[$from]:-}"
    while read -r target; do
      to="$(module_of "$target")"
      [ "$to" = "$from" ] && continue
      case " ${uses[$from]} " in *" $to "*) ;; *) uses[$from]="${uses[$from]} $to" ;; esac
    done < <(sed -n "s|^#include \"$layer/\([^\"]*\)\".*|\1|p" "$file")
  done

  echo "$layer/ (core: ${core[$layer]:-none})"
  for from in $(printf '%s\n' "${!uses[@]}" | sort); do
    sorted="$(printf '%s\n' ${uses[$from]} | sort | xargs)"
    echo "  $from ->${sorted:+ $sorted}"
  done

  # The core counts as one node; tsort names the members of every circle that is left.
  node() { case " ${core[$layer]} " in *" $1 "*) echo core ;; *) echo "$1" ;; esac; }
  for from in "${!uses[@]}"; do
    for to in ${uses[$from]}; do
      a="$(node "$from")" b="$(node "$to")"
      [ "$a" = "$b" ] || edges+="$a $b"$'\n'
    done
    edges+="$(node "$from") $(node "$from")"$'\n'
  done
  if ! loops="$(printf '%s' "$edges" | tsort 2>&1 >/dev/null)" || [ -n "$loops" ]; then
    echo "$layer/: modules include each other in a circle outside the core:" >&2
    printf '%s\n' "$loops" | sed -n 's/^tsort: //p' | grep -v 'input contains a loop' |
      sed 's/^/  /' >&2
    failed=1
  fi
  unset uses
done
exit $failed

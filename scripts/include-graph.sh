#!/usr/bin/env bash
# Prints the include graph of door/ and platform/, one module a line with the modules of its own
# layer that it includes, and fails when the modules include each other in a circle. A module is
# a header with its .cpp and its _internal.h. The one circle allowed is door/'s core (output,
# input, status and sendrun: every character polls the clock and the stop keys, the clock redraws
# the status bar); it is checked as a single module, so nothing else may close a circle through
# it.
#
# Then it checks every include of the programs' sources against the layer order, and fails on
# each one that breaks it:
#   - a file includes our headers only from its own layer and the layers below it (the table
#     below); walltool/ takes of game/ only game/wallstore.h, and that header and
#     game/wallnames.cpp, which skorwall links, include no more than walltool/ may;
#   - outside platform/ a file includes only the C++ standard library, and of it not the headers
#     that reach the operating system (files, streams to files, clocks, signals, threads, the
#     environment): a name with a '.' or a '/' is a C, POSIX or other library's header. The one
#     library header allowed is libansilove's, in the file that draws the pictures.
# tests/, bench/ and fuzz/ are not checked: they drive the programs through the system.
#
#   scripts/include-graph.sh [source directory]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

declare -A core=([door]="input output sendrun status" [platform]="")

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

# The layers each layer may include, itself first.
declare -A allowed=(
  [platform]="platform"
  [frame]="frame platform"
  [door]="door platform frame"
  [game]="game door platform frame"
  [setup]="setup platform frame"
  [walltool]="walltool platform"
)
# Of game/, what skorwall includes and links; these follow walltool/'s rule.
shared_with_walltool="game/wallstore.h game/wallnames.cpp"
# The C++ standard headers that reach the operating system.
os_headers="filesystem fstream iostream ctime chrono csignal cstdlib thread future random"
# Library headers, each allowed in one file.
declare -A library_header=([ansilove.h]="walltool/publish.cpp")

broken=""
for layer in platform frame door game setup walltool; do
  for file in "$layer"/*.h "$layer"/*.cpp; do
    [ -e "$file" ] || continue
    rule="${allowed[$layer]}" extra="" who="$layer/"
    [ "$layer" = walltool ] && extra=game/wallstore.h
    case " $shared_with_walltool " in
      *" $file "*)
        rule="${allowed[walltool]}" extra=game/wallstore.h who="skorwall's part of game/"
        ;;
    esac
    while IFS= read -r line; do
      n="${line%%:*}" text="${line#*:}"
      if [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
        target="${BASH_REMATCH[1]}"
        to="${target%%/*}"
        [ "$to" = "$target" ] && to=""
        case " $rule " in
          *" $to "*) ;;
          *)
            [ "$target" = "$extra" ] && continue
            if [ "$to" = game ] && [ -n "$extra" ]; then
              broken+="$file:$n: \"$target\": of game/ only $extra is included here"$'\n'
            elif [ -z "$to" ] || [ -z "${allowed[$to]:-}" ]; then
              broken+="$file:$n: \"$target\" is not a header of ours named from the source root"$'\n'
            else
              broken+="$file:$n: \"$target\": $who does not include $to/"$'\n'
            fi
            ;;
        esac
      elif [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]*)\> ]]; then
        target="${BASH_REMATCH[1]}"
        [ "$layer" = platform ] && continue
        if [ -n "${library_header[$target]:-}" ]; then
          [ "${library_header[$target]}" = "$file" ] && continue
          broken+="$file:$n: <$target> belongs to ${library_header[$target]} alone"$'\n'
        elif [[ "$target" == *[./]* ]]; then
          broken+="$file:$n: <$target> is a system header: only platform/ reaches the operating system"$'\n'
        else
          case " $os_headers " in
            *" $target "*)
              broken+="$file:$n: <$target> reaches the operating system: only platform/ does"$'\n'
              ;;
          esac
        fi
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file")
  done
done
if [ -n "$broken" ]; then
  echo "includes against the layer order:" >&2
  printf '%s' "$broken" | sed 's/^/  /' >&2
  failed=1
fi
exit $failed

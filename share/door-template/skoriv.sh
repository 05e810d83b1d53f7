#!/bin/sh
# Starts the Sko-Ri-V Wall for one caller in the directory this script lies in, the door
# directory; the door is the link "skoriv" beside it, so its error and debug logs land here too.
#
#   skoriv.sh              the caller's line is standard input and output (a "stdio" door)
#   skoriv.sh tcp PORT     the host waits on 127.0.0.1:PORT for the door to connect (a "socket" door)
#   skoriv.sh fd N         the caller's line is the inherited descriptor N
#
# Any further arguments go to the door, e.g. skoriv.sh fd 5 -N 2 -D /bbs/node2 for a drop file
# that the host wrote into its node directory. A local call (COM0 in DORINFO1.DEF) needs no line.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

line="stdio"
case "${1:-}" in
    stdio) shift ;;
    tcp) line="tcp:127.0.0.1:${2:?port missing}"; shift 2 ;;
    fd) line="fd:${2:?descriptor missing}"; shift 2 ;;
    -*|"") ;;
    *) echo "usage: skoriv.sh [stdio | tcp PORT | fd N] [door options]" >&2; exit 64 ;;
esac
telnet="${SKORIV_TELNET:+"+telnet"}"

# The line stands behind the COM port the host wrote into DORINFO1.DEF (the first of COM0..COM4
# on its fourth line); without one here, COM1.
port=1
for drop in DORINFO1.DEF dorinfo1.def Dorinfo1.Def; do
    [ -r "$drop" ] || continue
    portline=$(sed -n 4p "$drop")
    for n in 0 1 2 3 4; do
        case "$portline" in *COM$n*) port=$n; break ;; esac
    done
    break
done
# COM0 is the sysop at the keyboard: no line at all, the terminal stays the sysop's.
if [ "$port" -ne 0 ]; then
    FOSSIL="COM$port=$line$telnet"
    export FOSSIL
fi
exec "$here/skoriv" "$@"

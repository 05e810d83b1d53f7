#!/bin/sh
# Starts the Sko-Ri-V Wall for one caller. The host runs this script; the door then works in the
# directory this script lies in: its drop files, skoriv.cfg and the walls are there, and so are
# its error and debug logs (the door writes them beside the program it was started as).
#
#   skoriv.sh              the caller's line is standard input and output (a "stdio" door)
#   skoriv.sh tcp PORT     the host waits on 127.0.0.1:PORT for the door to connect (a "socket" door)
#   skoriv.sh fd N         the caller's line is the inherited descriptor N
#
# DROPFILE=/path/to/DORINFO1.DEF copies a drop file that the host wrote elsewhere into place.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

if [ -n "${DROPFILE:-}" ] && [ "$DROPFILE" != "$here/DORINFO1.DEF" ]; then
    cp "$DROPFILE" "$here/DORINFO1.DEF"
fi

case "${1:-stdio}" in
    stdio) line="stdio" ;;
    tcp) line="tcp:127.0.0.1:${2:?port missing}" ;;
    fd) line="fd:${2:?descriptor missing}" ;;
    *) echo "usage: skoriv.sh [stdio | tcp PORT | fd N]" >&2; exit 64 ;;
esac
telnet="${SKORIV_TELNET:+"+telnet"}"

# The line stands behind the COM port the host wrote into DORINFO1.DEF (the first of COM1..COM4
# on its fourth line; COM0, a local call, needs no line).
port=1
if [ -r DORINFO1.DEF ] || [ -r dorinfo1.def ]; then
    drop=DORINFO1.DEF
    [ -r "$drop" ] || drop=dorinfo1.def
    portline=$(sed -n 4p "$drop")
    for n in 1 2 3 4; do
        case "$portline" in *COM$n*) port=$n; break ;; esac
    done
fi
FOSSIL="COM$port=$line$telnet"
export FOSSIL
exec "$here/skoriv"

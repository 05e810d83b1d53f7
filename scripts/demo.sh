#!/usr/bin/env bash
# Starts a local session of the door as a multi-node BBS would: a demo door directory made from
# the door template (configuration, walls, wall list), and beside it a demo node directory with
# the call's drop files; the door is started in the node directory and told where its door is.
set -euo pipefail
build="${1:-build}"
build="$(cd "$build" && pwd)"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
node="$build/demo-node"
door="$build/demo-door"
rm -rf "$node" "$door"
mkdir -p "$node"
cp -r "$source_dir/share/door-template" "$door"

# skoriv.cfg in the door directory: no door password.
printf '%s\r\n' "Demo Sysop" "Sko-Ri-V Demo BBS" "N" "" > "$door/skoriv.cfg"

cd "$node"
# DORINFO1.DEF: a local ANSI caller (COM0) with an hour left.
printf '%s\r\n' "SKO-RI-V DEMO BBS" "Demo" "Sysop" "COM0" "38400 BAUD,N,8,1" " 0" \
    "Demo" "Caller" "Springfield, Il" "1" "100" "60" > DORINFO1.DEF

# EXITINFO.BBS: a zeroed RemoteAccess 2.00 record (2363 bytes) with the caller's name at 241.
name="Demo Caller"
{
    head -c 241 /dev/zero
    printf "\\$(printf '%03o' ${#name})%s" "$name"
    head -c $((2363 - 241 - 1 - ${#name})) /dev/zero
} > EXITINFO.BBS

# RemoteAccess names its system directory in RA; the door checks it exists.
export RA="$node"

exec "$build/skoriv" -N 1 -W "$door"

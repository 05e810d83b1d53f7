#!/usr/bin/env bash
# Starts a local session of the door in a fresh demo node directory, as a BBS would start it:
# the drop files and the configuration are written first, then the door runs in that directory.
set -euo pipefail
build="${1:-build}"
build="$(cd "$build" && pwd)"
node="$build/demo-node"
rm -rf "$node"
mkdir -p "$node"
cd "$node"

# DORINFO1.DEF: a local ANSI caller (COM0) with an hour left.
printf '%s\r\n' "SKO-RI-V DEMO BBS" "Demo" "Sysop" "COM0" "38400 BAUD,N,8,1" " 0" \
    "Demo" "Caller" "Springfield, Il" "1" "100" "60" > DORINFO1.DEF

# skoriv.cfg: no door password.
printf '%s\r\n' "Demo Sysop" "Sko-Ri-V Demo BBS" "N" "" > skoriv.cfg

# EXITINFO.BBS: a zeroed RemoteAccess 2.00 record (2363 bytes) with the caller's name at 241.
name="Demo Caller"
{
    head -c 241 /dev/zero
    printf "\\$(printf '%03o' ${#name})%s" "$name"
    head -c $((2363 - 241 - 1 - ${#name})) /dev/zero
} > EXITINFO.BBS

# RemoteAccess names its system directory in RA; the door checks it exists.
export RA="$node"

exec "$build/skoriv"

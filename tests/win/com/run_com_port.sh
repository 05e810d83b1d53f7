#!/usr/bin/env bash
# Runs the COM port check under Wine with COM9 on a pty whose other end (socat) echoes six bytes
# and hangs up:  run_com_port.sh WINE-RUNNER PREFIX CHECK.exe
set -euo pipefail
runner="$1" prefix="$2" check="$3"
dir=$(mktemp -d)
socat_pid=
cleanup() {
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null || true
  rm -f "$prefix/dosdevices/com9"
  rm -rf "$dir"
}
trap cleanup EXIT
# The wine prefix is made by the first run of the runner.
"$runner" "$prefix" cmd /c exit 0 >/dev/null 2>&1 || true
socat pty,raw,echo=0,link="$dir/line" SYSTEM:'dd bs=1 count=6 2>/dev/null' &
socat_pid=$!
for _ in $(seq 100); do [ -e "$dir/line" ] && break; sleep 0.05; done
[ -e "$dir/line" ] || { echo "socat made no pty"; exit 1; }
ln -sfn "$(readlink -f "$dir/line")" "$prefix/dosdevices/com9"
SKORIV_COM_DEVICE='\\.\COM9' "$runner" "$prefix" "$check"

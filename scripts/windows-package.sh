#!/usr/bin/env bash
# Packs the Windows programs of a cross build into BUILD/skoriv-win64.zip (`make windows`):
#   windows-package.sh BUILD
# The zip holds one folder, skoriv\, that is a door directory as it stands: the three programs,
# the door template with the start script skoriv.bat in place of skoriv.sh, a README for Windows,
# and the sysop's guide in docs\. The texts a sysop reads or edits get CR LF line ends; the files
# the door reads (the main wall, the wall list) stay byte for byte as in the template.
set -euo pipefail
build="$(cd "${1:?usage: windows-package.sh BUILD}" && pwd)"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
template="$source_dir/share/door-template"
stage="$build/package"
zipfile="$build/skoriv-win64.zip"

crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }

rm -rf "$stage" "$zipfile"
mkdir -p "$stage/skoriv/docs"
for program in skoriv skorcfg skorwall; do
    x86_64-w64-mingw32-strip -o "$stage/skoriv/$program.exe" "$build/$program.exe"
done
cp "$template/WALL1.SKV" "$template/cmenu.ans" "$stage/skoriv/"
crlf "$template/skoriv.bat" "$stage/skoriv/skoriv.bat"
crlf "$source_dir/share/windows/README.txt" "$stage/skoriv/README.txt"
crlf "$source_dir/docs/sysop-guide.md" "$stage/skoriv/docs/sysop-guide.md"
(cd "$stage" && zip -q -X -r "$zipfile" skoriv)
echo "wrote $zipfile"

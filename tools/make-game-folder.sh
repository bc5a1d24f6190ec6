#!/usr/bin/env bash
# make-game-folder.sh BUILD_DIR FOLDER: a ready game folder with the programs
# and the shipped data (existing game files in FOLDER are kept).
set -euo pipefail
build=$1
folder=$2
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$folder"
cp -f "$build/varnex" "$build/rankgen" "$folder/"
for f in "$top"/data/*; do
  [ -e "$f" ] || continue
  name=$(basename "$f")
  [ -e "$folder/$name" ] || cp "$f" "$folder/$name"
done

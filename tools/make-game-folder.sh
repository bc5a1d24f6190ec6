#!/usr/bin/env bash
# make-game-folder.sh BUILD_DIR FOLDER: a ready game folder with the programs
# of BUILD_DIR and the shipped data (existing game files in FOLDER are kept).
set -euo pipefail
build=$1
folder=$2
here=$(cd "$(dirname "$0")" && pwd)
# stocks.dat is made by the build from data/stocks.txt.
if ! out=$(cmake --build "$build" --target stocks_dat 2>&1); then
  echo "$out" >&2
  exit 1
fi
exec "$here/varnex-setup" --build "$build" "$folder"

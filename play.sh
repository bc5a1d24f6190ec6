#!/usr/bin/env bash
# Builds the programs, makes a ready game folder and starts a local game in it.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target varnex rankgen
"$top/tools/make-game-folder.sh" "$top/build" "$top/game-folder"
cd "$top/game-folder"
exec ./varnex LOCAL

#!/usr/bin/env bash
# Builds the programs, makes a ready game folder and starts a local game in it.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
# The league's signatures need libsodium to build; a fresh machine gets it
# as .ci/run gets its packages.
if ! pkg-config --exists libsodium 2>/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq >/dev/null 2>&1 || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libsodium-dev >/dev/null
  else
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libsodium-dev >/dev/null
  fi
fi
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target varnex rankgen
"$top/tools/make-game-folder.sh" "$top/build" "$top/game-folder"
cd "$top/game-folder"
exec ./varnex LOCAL

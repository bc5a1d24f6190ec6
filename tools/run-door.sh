#!/bin/sh
# run-door.sh CONFIG [NODE [LINK]]: starts Varnex as a BBS door from the game
# folder this script sits in (the game keeps all its files in the current
# folder).
#
# CONFIG is the door configuration file (absolute, or relative to where the
# BBS starts us, or to the game folder). NODE, when given, goes into PCBNODE
# and WCNODEID, so that one configuration file can name every node's drop
# file with %PCBNODE% or %WCNODEID%. LINK, when given, goes into PORTICO_LINK
# (for a BBS that hands over the port it listens on: tcp:127.0.0.1:PORT).

# The files the door makes: for the BBS's user and its group (the sysop's
# group, who may watch with varnex WATCH), nobody else. 002 lets others
# read them too; 022 keeps the group from watching.
umask 007

# How the caller reaches the door (see the README): unset or "stdio" when the
# BBS gives us the caller on standard input and output, "fd:N:telnet" for an
# inherited telnet socket N, tcp:HOST:PORT for a BBS that listens for its
# door, a device such as /dev/ttyS0 for a serial line.
# Uncomment and set one when your BBS needs it:
# PORTICO_LINK=stdio; export PORTICO_LINK

# The sysop's view of the game: "auto" (this terminal, when it is not the
# caller's), "none", or a terminal device such as /dev/pts/3.
# PORTICO_CONSOLE=none; export PORTICO_CONSOLE

# The caller's character set: "auto" (the door asks the terminal), "cp437"
# or "utf8" to force one.
# PORTICO_CHARSET=utf8; export PORTICO_CHARSET

# The caller's output: "full", or "lean" (only what changes the screen; by
# default on a serial line slower than 19,200 bit/s).
# PORTICO_OUTPUT=lean; export PORTICO_OUTPUT

# The name other callers see (real or alias), and the minutes without a key
# after which the door ends the session (300 when unset).
# PORTICO_NAME=alias; export PORTICO_NAME
# PORTICO_IDLE_MINUTES=20; export PORTICO_IDLE_MINUTES

# The program: the varnex installed with this script (cmake --install fills
# in its path), else the one in the game folder.
installed=

usage() {
  cat <<'EOF'
usage: run-door.sh CONFIG [NODE [LINK]]
       run-door.sh -h | --help | --version

Starts varnex CONFIG in the game folder this script sits in, for a BBS.
  CONFIG  the door configuration file (line 1: the drop file's path)
  NODE    the node number, put into PCBNODE and WCNODEID for %PCBNODE%
  LINK    the caller's link, put into PORTICO_LINK (tcp:127.0.0.1:PORT)
The PORTICO_ settings in this script are listed in varnex --help.
EOF
}

case ${1-} in
  -h | --help) usage; exit 0 ;;
  --version) echo "run-door.sh 4.0.0"; exit 0 ;;
  -?*) echo "run-door.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  '') echo "run-door.sh: needs CONFIG" >&2; usage >&2; exit 2 ;;
esac
if [ $# -gt 3 ]; then
  echo "run-door.sh: takes at most CONFIG, NODE and LINK" >&2
  usage >&2
  exit 2
fi

config=$1
case $config in
  /*) ;;
  *) [ -e "$config" ] && config=$(pwd)/$config ;;
esac
if [ -n "${2:-}" ]; then
  PCBNODE=$2
  WCNODEID=$2
  export PCBNODE WCNODEID
fi
if [ -n "${3:-}" ]; then
  PORTICO_LINK=$3
  export PORTICO_LINK
fi
cd "$(dirname "$0")" || exit 1
[ -n "$installed" ] || installed=./varnex
exec "$installed" "$config"

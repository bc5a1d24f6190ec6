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

# How the caller reaches the door (see the README): unset or "stdio" when the
# BBS gives us the caller on standard input and output, "fd:N:telnet" for an
# inherited telnet socket N, tcp:HOST:PORT for a BBS that listens for its
# door, a device such as /dev/ttyS0 for a serial line.
# Uncomment and set one when your BBS needs it:
# PORTICO_LINK=stdio; export PORTICO_LINK

# The sysop's view of the game: "auto" (this terminal, when it is not the
# caller's), "none", or a terminal device such as /dev/pts/3.
# PORTICO_CONSOLE=none; export PORTICO_CONSOLE

# The name other callers see (real or alias), and the minutes without a key
# after which the door ends the session (300 when unset).
# PORTICO_NAME=alias; export PORTICO_NAME
# PORTICO_IDLE_MINUTES=20; export PORTICO_IDLE_MINUTES

config=${1:?usage: run-door.sh CONFIG [NODE [LINK]]}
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
exec ./varnex "$config"

# Installs run-door.sh with the path of the installed varnex in its
# "installed=" line, so that it starts the program of this install.
file(READ "${VARNEX_SOURCE_DIR}/tools/run-door.sh" text)
string(REPLACE "\ninstalled=\n" "\ninstalled=${CMAKE_INSTALL_PREFIX}/bin/varnex\n" text "${text}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/varnex/run-door.sh")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${text}")
file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)

// Whether a program the door is about to run could have been changed by
// someone else: the door runs it with the BBS user's rights, so anyone who
// may write the program, or rename it or a folder above it, could run
// anything as that user.
#pragma once

#include <string>

namespace vx {

// "" when only root and this process's user may change `program` (a path, or
// a name found on PATH): the file, its link and every folder above them.
// Otherwise what others may change, for example "/opt/varnex/door/rankgen:
// others may write to it (mode 0775)". A program that is not there is no
// concern here (starting it fails).
std::string WhyOthersMayChange(const std::string& program);

// The program's path: as given when it holds a slash, else the first
// executable of that name on PATH (as posix_spawnp finds it); "" when none.
std::string ProgramOnPath(const std::string& program);

}  // namespace vx

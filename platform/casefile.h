// File names matched without regard to case.
//
// The DOS game spells one file several ways ("player.dat", "PLAYER.DAT");
// on a case-sensitive file system they must all reach one file. The exact
// spelling wins; otherwise the first entry of the folder, in byte order,
// that matches without regard to case; otherwise the name as asked (a new
// file gets the spelling it was asked for).
#pragma once

#include <string>

namespace vx {

// Resolves each component of a relative or absolute path in turn.
std::string ResolveCase(const std::string& path);

}  // namespace vx

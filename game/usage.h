// The usage of `varnex`: its forms and the sysop's settings with their
// allowed values (the README's settings table says the same at length).
#pragma once

#include <string>

namespace vx {

std::string VarnexUsage();

}  // namespace vx

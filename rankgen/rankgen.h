// rankgen: ranks the traders of player.dat by recorded net worth and writes
// the high-score bulletin scores.blt.
#pragma once

#include <string>

namespace vx {

// Runs in `folder` ("" = the current folder); the exit status.
int RankGen(const std::string& folder);

}  // namespace vx

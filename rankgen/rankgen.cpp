#include "rankgen/rankgen.h"

namespace vx {

// Placeholder until the ranking program lands.
int RankGen(const std::string&) { return 0; }

}  // namespace vx

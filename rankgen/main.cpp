// rankgen: no arguments; works in the current folder and shows nothing.
#include "rankgen/rankgen.h"

int main() { return vx::RankGen(""); }

// Placeholder until the computer traders land.
#include "game/varnex.h"

namespace vx {

void Varnex::ComputerTraderBuys() {}
void Varnex::ComputerTraderSells() {}
void Varnex::PayStockDividend() {}
int32_t Varnex::SplitStock(int, int32_t pendingPrice) { return pendingPrice / 2; }
void Varnex::EnforceSecRule() {}

}  // namespace vx

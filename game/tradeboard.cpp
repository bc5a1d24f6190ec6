// Placeholder until the trade board lands.
#include "game/varnex.h"

namespace vx {

Varnex::Next Varnex::OfferOnTradeBoard() { return Next::kEventStep; }
Varnex::Next Varnex::BuyFromTradeBoard() { return Next::kRedraw; }
void Varnex::CompactTradeBoard() {}

}  // namespace vx

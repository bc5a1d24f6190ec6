// One stock's price move at a tick of the market clock, from its two draws,
// apart from the file and the screen.
#pragma once

#include <cstdint>
#include <string>

#include "game/records.h"

namespace vx {

struct PriceMove {
  int32_t price;              // not below 1 dollar; a split may still follow
  std::string percentChange;  // as the PercentChange field holds it
};

// `directionDraw` 0-5 (0-2 a rise), `stepDraw` 0-9 dollars (0 counts as 1).
PriceMove StepPrice(int32_t current, int directionDraw, int stepDraw);

// The price becomes the current one, kept in 16 bits; the low and the high
// follow it.
void SetPrice(StockRecord& stock, int32_t price);

}  // namespace vx

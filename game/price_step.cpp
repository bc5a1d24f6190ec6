#include "game/price_step.h"

#include <cstdlib>

#include "platform/numbers.h"

namespace vx {

namespace {

// The change as "+12" or "-0": the sign of the drawn direction, the whole
// percent against the old price. A price a story pushed to 0 or below counts
// as 1 here, so there is never a division by zero.
std::string PercentText(bool rise, int32_t oldPrice, int32_t newPrice) {
  int64_t base = oldPrice < 1 ? 1 : oldPrice;
  int64_t change = std::llabs(int64_t{newPrice} - oldPrice);
  return FixedText((rise ? "+" : "-") + PlainNumber(change * 100 / base), 4);
}

}  // namespace

PriceMove StepPrice(int32_t current, int directionDraw, int stepDraw) {
  const int step = stepDraw == 0 ? 1 : stepDraw;
  const bool rise = directionDraw <= 2;
  int32_t price = rise ? current + step : current - step;
  if (price < 1) price = 1;
  return {price, PercentText(rise, current, price)};
}

void SetPrice(StockRecord& stock, int32_t price) {
  const int16_t p = ClampToInt16(price);
  if (stock.Low > p) stock.Low = p;
  if (stock.High < p) stock.High = p;
  stock.Current = p;
}

}  // namespace vx

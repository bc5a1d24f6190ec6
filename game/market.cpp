// Placeholder until market movement and the sector news land.
#include "game/varnex.h"

namespace vx {

void Varnex::MoveMarket() {}
void Varnex::PaySavingsDividends() {}
void Varnex::AutoStrikeNews() {}
void Varnex::RetailNews() {}
void Varnex::ChipSupplyNews() {}
void Varnex::BankingNews() {}
void Varnex::EnergyNews() {}
void Varnex::AutoEarningsNews() {}

}  // namespace vx

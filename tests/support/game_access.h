// Reaches into the game for tests of single operations (one market move, one
// event) without playing a whole session up to them.
#pragma once

#include "game/varnex.h"

namespace vx {

// Forwards to the members of one Varnex game, so that a test can set up the state for a single
// operation, run just that operation and look at what changed. The state accessors return
// references into the game itself: what a test writes through them is what the next forwarded call
// works on, and nothing is copied or checked on the way. Calls that return a Varnex::Next pass it
// straight back, and since no loop runs around them here, the test has to look at it itself.
class VarnexTestAccess {
 public:
  // Keeps a reference to the game, so the game has to outlive this object; two of these made on
  // one game see the same state.
  explicit VarnexTestAccess(Varnex& g) : g_(g) {}

  // State.
  int32_t& callerRecord() { return g_.callerRecord_; }
  double& today() { return g_.today_; }
  int32_t& promptTimeout() { return g_.promptTimeout_; }
  int32_t& roundsPerDay() { return g_.roundsPerDay_; }
  std::string& roundsText() { return g_.roundsText_; }
  int32_t& marketClock() { return g_.marketClock_; }
  int32_t& selector() { return g_.selector_; }
  std::array<int32_t, 4>& newsStage() { return g_.newsStage_; }
  std::array<int32_t, 4>& newsOutcome() { return g_.newsOutcome_; }
  PlayerRecord& player() { return g_.player_; }

  // Session and loop.
  void FindPlayerRecord() { g_.FindPlayerRecord(); }
  void ReadSettings() { g_.ReadSettings(); }
  Varnex::Next DrawMarketScreen() { return g_.DrawMarketScreen(); }
  Varnex::Next EventStep() { return g_.EventStep(); }
  Varnex::Next AdvanceMarketClock() { return g_.AdvanceMarketClock(); }
  void RunEvent(int selector) { g_.RunEvent(selector); }
  void ShowOwnedColumn() { g_.ShowOwnedColumn(); }
  void ShowStockLine(const StockRecord& s, int row) { g_.ShowStockLine(s, row); }
  PlayerRecord& ReadCaller() { return g_.ReadCaller(); }

  // Market and news.
  void MoveMarket() { g_.MoveMarket(); }
  void PaySavingsDividends() { g_.PaySavingsDividends(); }
  void AutoStrikeNews() { g_.AutoStrikeNews(); }
  void RetailNews() { g_.RetailNews(); }
  void ChipSupplyNews() { g_.ChipSupplyNews(); }
  void BankingNews() { g_.BankingNews(); }
  void EnergyNews() { g_.EnergyNews(); }
  void AutoEarningsNews() { g_.AutoEarningsNews(); }

  // Computer traders and corporate events.
  void ComputerTraderBuys() { g_.ComputerTraderBuys(); }
  void ComputerTraderSells() { g_.ComputerTraderSells(); }
  void PayStockDividend() { g_.PayStockDividend(); }
  int32_t SplitStock(int k, int32_t p) { return g_.SplitStock(k, p); }
  void EnforceSecRule() { g_.EnforceSecRule(); }

  // Trade board.
  Varnex::Next OfferOnTradeBoard() { return g_.OfferOnTradeBoard(); }
  Varnex::Next BuyFromTradeBoard() { return g_.BuyFromTradeBoard(); }
  void CompactTradeBoard() { g_.CompactTradeBoard(); }

  // Ranking and winning.
  void RankPlayers() { g_.RankPlayers(); }
  void CheckForWinner() { g_.CheckForWinner(); }

 private:
  Varnex& g_;
};

}  // namespace vx

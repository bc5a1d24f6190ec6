// Whole sessions played on the shipped market for the tests that judge the
// caller's screen: what the door sent, what the caller typed and when, and
// the screen a terminal model shows at each key.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/session_rig.h"
#include "support/terminal_model.h"

namespace vx::test {

inline std::string Shipped(const std::string& name) {
  std::ifstream in(std::string(SOURCE_DIR) + "/data/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shipped title and instructions, a market that moves after 2 seconds
// alone, and a returning caller among the computer traders, in `output`.
inline void SetUpShippedMarket(SessionRig& rig, const std::string& output) {
  rig.dir.Write("config.dat", "2\r\n3\r\n");
  for (const char* name : {"stocks.ans", "instruct.asc"}) rig.dir.Write(name, Shipped(name));
  rig.env.values["PORTICO_OUTPUT"] = output;
  // Scores apart, so that the bulletin lists the traders in one order (equal
  // scores come in no particular order).
  std::vector<PlayerRecord> players;
  for (auto name : kComputerTraders) {
    players.push_back(NewComputerTrader(name));
    players.back().MoneyOnHand += 7 * static_cast<int32_t>(players.size());
  }
  players.push_back(NewCaller("Jane Doe", rig.Today()));
  rig.WritePlayers(players);
}

struct Played {
  std::string sent;
  std::vector<FakeLink::Arrival> arrivals;
  int status = -1;
};

inline Played PlayToTheEnd(SessionRig& rig, const std::string& output) {
  Played p;
  p.status = rig.Run();
  EXPECT_TRUE(rig.link.scriptDone()) << output;
  p.sent = rig.link.sent;
  p.arrivals = rig.link.arrivals;
  return p;
}

// The screen each time the caller typed, and at the end, every sequence
// known to the terminal. A resize comes with the caller's input `resizeAt`
// (0: none).
inline std::vector<std::string> Screens(const Played& p, TerminalModel& terminal, size_t resizeAt = 0,
                                        int resizeTo = 0) {
  std::vector<std::string> screens;
  size_t fed = 0;
  auto take = [&](size_t upTo) {
    terminal.Feed(std::string_view(p.sent).substr(fed, upTo - fed));
    fed = upTo;
    screens.push_back(terminal.Picture(24));
  };
  for (size_t i = 0; i < p.arrivals.size(); ++i) {
    if (resizeAt != 0 && i == resizeAt) terminal.Resize(resizeTo);
    take(p.arrivals[i].sentBefore);
  }
  take(p.sent.size());
  EXPECT_EQ(terminal.unknown, std::vector<std::string>{});
  return screens;
}

}  // namespace vx::test

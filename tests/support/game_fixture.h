// A whole game session on fakes: a door configuration file and a DOOR.SYS in
// the scratch game folder, the caller on the fake link, the virtual clock.
#pragma once

#include <string>
#include <vector>

#include "game/recordfile.h"
#include "game/varnex.h"
#include "platform/numbers.h"
#include "platform/random.h"
#include "rankgen/rankgen.h"
#include "support/door_fixture.h"
#include "support/drop_bytes.h"

namespace vx::test {

class GameFixture : public DoorFixture {
 protected:
  GameFixture() : game(door, random) {
    door.platform().namedLink = ParseLinkSetting("stdio");
    // The game's own idle limit, as a session sets it.
    door.session.KeyTimeout = kKeyTimeout;
    // The ranking program runs in-process, in the scratch game folder.
    processes.onRun = [this](const FakeProcesses::Call&) { return std::optional<int>(RankGen(dir.path())); };
    WriteConfig("30", "3");
    WriteStocks({{"AUTOX", 1, 30}, {"VOLTA", 2, 100}, {"CHIPS", 4, 4}});
  }

  struct StockSpec {
    std::string abbreviation;
    int16_t kind;
    int16_t price;
  };

  void WriteConfig(const std::string& timeout, const std::string& rounds) {
    dir.Write("config.dat", timeout + "\r\n" + rounds + "\r\n");
  }
  void WriteStocks(const std::vector<StockSpec>& specs) {
    std::string bytes;
    for (const auto& s : specs) {
      StockRecord r;
      r.Abbreviation = FixedText(s.abbreviation, 6);
      r.Kind = s.kind;
      r.PercentChange = FixedText("+1", 4);
      r.Low = r.High = r.Last = r.Current = s.price;
      bytes += r.Encode();
    }
    dir.Write("stocks.dat", bytes);
  }
  void WritePlayers(const std::vector<PlayerRecord>& players) {
    std::string bytes;
    for (const auto& p : players) bytes += p.Encode();
    dir.Write("player.dat", bytes);
  }
  std::vector<PlayerRecord> Players() {
    PlayerFile f(*realFiles, kPlayerFile);
    std::vector<PlayerRecord> out;
    for (int64_t n = 1; n <= f.Count(); ++n) out.push_back(*f.Read(n));
    return out;
  }
  StockRecord Stock(int k) {
    StockFile f(*realFiles, kStocksFile);
    return f.Read(k).value_or(StockRecord{});
  }
  // The three computer traders and, optionally, callers after them.
  static std::vector<PlayerRecord> Traders() {
    std::vector<PlayerRecord> v;
    for (auto name : kComputerTraders) v.push_back(NewComputerTrader(name));
    return v;
  }
  int32_t Today() { return RoundToInt32(DayNumber(clock.Now())); }

  // A BBS that wrote a DOOR.SYS for a remote ANSI caller.
  void DoorSysCaller(const std::string& name, int minutesLeft = 60) {
    dir.Write("DOOR.SYS", RemoteDoorSys(name, minutesLeft));
    dir.Write("door.cfg", dir.File("DOOR.SYS") + "\r\nTest BBS\r\nSam\r\nSysop\r\n");
  }

  // The caller's side of the start: answers the ANSI query and the title.
  void CallerStarts() {
    link.TypeWhen("\x1b[6n", "\x1b[1;1R");
    link.TypeWhen("to Continue", "\r");
  }
  // A command at the market prompt.
  void AtPrompt(const std::string& keys) { link.TypeWhen("For HELP : ", keys); }

  int RunSession() { return game.Run(dir.File("door.cfg")); }

  ScriptedRandom random;
  Varnex game;
};

}  // namespace vx::test

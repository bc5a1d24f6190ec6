// A whole game session for fault and bad-input tests: its own virtual
// clock, fakes and scratch game folder per object, so that a test can run one
// session per case. The file seam is real -> faults -> change log; the
// caller's link is watched for the moment a question is shown.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "door/portico.h"
#include "game/recordfile.h"
#include "game/varnex.h"
#include "platform/environment.h"
#include "platform/numbers.h"
#include "platform/random.h"
#include "rankgen/rankgen.h"
#include "support/drop_bytes.h"
#include "support/fakes.h"

namespace vx::test {

// Logs every change that reaches the file seam (before it is tried), so a
// test knows what the n-th change was.
class ChangeLog : public FileSystemWrapper {
 public:
  explicit ChangeLog(FileSystem& next) : FileSystemWrapper(next), next_(next) {}
  std::vector<std::string> changes;  // "WriteAt player.dat", "Remove node.use", ...

  void WriteAt(const std::string& n, int64_t o, std::string_view b) override {
    Log("WriteAt", n);
    next_.WriteAt(n, o, b);
  }
  void Append(const std::string& n, std::string_view b) override {
    Log("Append", n);
    next_.Append(n, b);
  }
  void ReplaceWhole(const std::string& n, std::string_view b) override {
    Log("ReplaceWhole", n);
    next_.ReplaceWhole(n, b);
  }
  void Overwrite(const std::string& n, std::string_view b) override {
    Log("Overwrite", n);
    next_.Overwrite(n, b);
  }
  void Remove(const std::string& n) override {
    Log("Remove", n);
    next_.Remove(n);
  }
  void RenameOver(const std::string& f, const std::string& t) override {
    Log("RenameOver", f);
    next_.RenameOver(f, t);
  }
  void WriteScratch(const std::string& n, std::string_view b) override {
    Log("WriteScratch", n);
    next_.WriteScratch(n, b);
  }
  std::unique_ptr<HeldLock> TryLock(const std::string& n, std::string_view c) override {
    Log("TryLock", n);
    auto lock = next_.TryLock(n, c);
    if (!lock) return lock;
    return std::make_unique<WatchedLock>(std::move(lock), [this, n] { Log("Unlink", n); });
  }

 private:
  void Log(const char* op, const std::string& name) {
    std::string base = name.substr(name.rfind('/') + 1);
    changes.push_back(std::string(op) + " " + base);
  }
  FileSystem& next_;
};

// The caller's link as the door sees it, watched: when the output shows
// `watch` after the caller's first `armAfter` bytes were read, the moment is
// kept (and the caller stops reading, when asked).
class WatchedLink : public LinkWrapper {
 public:
  WatchedLink(FakeLink& l, Clock& clock) : LinkWrapper(l), l_(l), clock_(clock) {}
  int ReadByte() override {
    int b = l_.ReadByte();
    if (b != 0) {
      ++bytesRead;
      raw_.clear();
      text_.clear();
    }
    return b;
  }
  void SendText(std::string_view b) override {
    l_.SendText(b);
    if (watch.empty() || watchSeenAt >= 0 || bytesRead < armAfter) return;
    raw_ += b;
    for (char c : b) {
      if (inEscape_) {
        if (c != '[' && c != ';' && !(c >= '0' && c <= '9')) inEscape_ = false;
      } else if (c == '\x1b') {
        inEscape_ = true;
      } else {
        text_ += c;
      }
    }
    if (raw_.find(watch) != std::string::npos || text_.find(watch) != std::string::npos) {
      watchSeenAt = clock_.Millis();
      if (stopReadingThen) l_.StopReading();
    }
  }
  std::optional<int64_t> NextInputAt() const override { return l_.NextInputAt(); }

  std::string watch;
  size_t armAfter = 0;
  bool stopReadingThen = false;
  int64_t watchSeenAt = -1;
  size_t bytesRead = 0;

 private:
  FakeLink& l_;
  Clock& clock_;
  std::string raw_, text_;
  bool inEscape_ = false;
};

// One question of the scripted session and the caller's answer to it.
struct Step {
  std::string trigger;
  std::string keys;
};

// A whole session in a fresh game folder of its own, so that a test can run
// one session per fault: the virtual clock, the fakes, the file seam as
// real -> faults -> change log, the game.
class SessionRig {
 public:
  SessionRig()
      : real_(MakePosixFileSystem(dir.path())),
        faulty(*real_),
        files(faulty),
        link(clock),
        console(clock),
        door(Platform{clock, files, console, processes, env,
                      [this](const LinkChoice&) {
                        // Made inside DoorStart, before the first byte goes out.
                        auto l = std::make_unique<WatchedLink>(link, clock);
                        watched = l.get();
                        Arm();
                        return l;
                      }}),
        random(7),
        game(door, random) {
    door.platform().namedLink = ParseLinkSetting("stdio");
    processes.onRun = [](const FakeProcesses::Call& call) { return std::optional<int>(RankGen(call.folder)); };
    dir.Write("config.dat", "30\r\n3\r\n");
    std::string stocks;
    for (auto [name, kind, price] : {std::tuple{"AUTOX", 1, 30}, {"VOLTA", 2, 100}, {"CHIPS", 4, 4}}) {
      StockRecord r;
      r.Abbreviation = FixedText(name, 6);
      r.Kind = static_cast<int16_t>(kind);
      r.PercentChange = FixedText("+1", 4);
      r.Low = r.High = r.Last = r.Current = static_cast<int16_t>(price);
      stocks += r.Encode();
    }
    dir.Write("stocks.dat", stocks);
    std::string players;
    for (auto name : kComputerTraders) players += NewComputerTrader(name).Encode();
    players += NewCaller("Jane Doe", RoundToInt32(DayNumber(clock.Now()))).Encode();
    dir.Write("player.dat", players);
    WriteDoorSys("Jane Doe");
    dir.Write("door.cfg", dir.File("DOOR.SYS") + "\r\nTest BBS\r\nSam\r\nSysop\r\n");
  }

  // The DOOR.SYS a BBS writes for a remote ANSI caller.
  void WriteDoorSys(const std::string& name) {
    dir.Write("DOOR.SYS", RemoteDoorSys(name));
  }
  void WritePlayers(const std::vector<PlayerRecord>& players) const {
    std::string bytes;
    for (const auto& p : players) bytes += p.Encode();
    dir.Write("player.dat", bytes);
  }
  // The records of player.dat as the game counts them.
  std::vector<PlayerRecord> Players() {
    PlayerFile f(*real_, kPlayerFile);
    std::vector<PlayerRecord> out;
    for (int64_t n = 1; n <= f.Count(); ++n) out.push_back(*f.Read(n));
    return out;
  }
  int32_t Today() { return RoundToInt32(DayNumber(clock.Now())); }
  // Every draw is 0 from here: no market event after a command, and a
  // deposit's computer trader is record 3.
  void NoEvents() {
    for (int i = 0; i < 500; ++i) random.Queue(0.0);
  }
  // What the caller saw: everything sent, without escape sequences.
  std::string Seen() const {
    std::string out;
    bool escape = false;
    for (char c : link.sent) {
      if (escape) {
        if (c != '[' && c != ';' && !(c >= '0' && c <= '9')) escape = false;
      } else if (c == '\x1b') {
        escape = true;
      } else {
        out += c;
      }
    }
    return out;
  }

  // The caller answers the first `count` questions.
  void Answer(const std::vector<Step>& steps, size_t count) {
    for (size_t i = 0; i < count && i < steps.size(); ++i) link.TypeWhen(steps[i].trigger, steps[i].keys);
  }
  // Bytes the caller types for the first `count` questions.
  static size_t KeysOf(const std::vector<Step>& steps, size_t count) {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) n += steps[i].keys.size();
    return n;
  }
  // The moment question `i` is shown is watched for.
  void Watch(const std::vector<Step>& steps, size_t i, bool stopReading = false) {
    watch_ = steps[i].trigger;
    armAfter_ = KeysOf(steps, i);
    stopReading_ = stopReading;
  }

  int Run() {
    try {
      status = game.Run(dir.File("door.cfg"));
    } catch (const SimulatedCrash&) {
      crashed = true;
    }
    endedAt = clock.Millis();
    return status;
  }
  void Arm() {
    if (watched) {
      watched->watch = watch_;
      watched->armAfter = armAfter_;
      watched->stopReadingThen = stopReading_;
    }
  }

  std::vector<std::string> ErrorLog() const { return SplitLines(dir.Read("PORTICO.ERR")); }
  // The record files as they are now, with a write group's journal.
  std::string Records() const {
    return dir.Read("player.dat") + "|" + dir.Read("stocks.dat") + "|" + dir.Read("trade.dat") + "|" +
           dir.Read("trade.jnl");
  }
  void ExpectWholeRecords() const {
    EXPECT_EQ(dir.Read("player.dat").size() % PlayerRecord::kSize, 0u);
    EXPECT_EQ(dir.Read("stocks.dat").size() % StockRecord::kSize, 0u);
    EXPECT_EQ(dir.Read("trade.dat").size() % TradeRecord::kSize, 0u);
    EXPECT_FALSE(dir.Exists("trade.$$$"));
  }

  TempDir dir;
  VirtualClock clock;

 private:
  std::unique_ptr<FileSystem> real_;

 public:
  FaultyFileSystem faulty;
  ChangeLog files;
  FakeLink link;
  FakeConsole console;
  FakeProcesses processes;
  MapEnvironment env;
  Portico door;
  WatchedLink* watched = nullptr;
  ScriptedRandom random;
  Varnex game;
  int status = -1;
  bool crashed = false;
  int64_t endedAt = 0;

 private:
  std::string watch_;
  size_t armAfter_ = 0;
  bool stopReading_ = false;
};

// The local screen's text, all rows.
inline std::string ScreenText(Portico& door) {
  std::string out;
  for (int row = 1; row <= ScreenModel::kRows; ++row) out += door.local().RowText(row) + "\n";
  return out;
}

}  // namespace vx::test

// The time of one command with one, four and eight callers playing: a block
// posted on the trade board (the command's file work is a journaled group
// under the lock of the shared files), from the last answer to the prompt.
// The other callers meanwhile post, buy and bank as fast as they can.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/numbers.h"
#include "support/pty_caller.h"

namespace {

using vx::test::CallerSetup;
using vx::test::PtyCaller;
using vx::test::TempDir;

class Caller {
 public:
  Caller(const TempDir& game, const std::string& name, int node) {
    folder_.Write("DOOR.SYS", vx::test::JoinLines(vx::test::DoorSysLines(name, node, 60), "\r\n"));
    folder_.Write("door.cfg", folder_.File("DOOR.SYS") + "\r\nBench BBS\r\nMona\r\nSysop\r\n");
    CallerSetup setup = CallerSetup::OnTerminal(game.path(), {folder_.File("door.cfg")});
    caller_ = std::make_unique<PtyCaller>(setup);
  }
  bool Start() {
    if (caller_->WaitForAny({"to Continue"}, 30000) != 0) return false;
    caller_->Type("\r");
    return ToPrompt();
  }
  bool ToPrompt() {
    for (;;) {
      int got = caller_->WaitForAny({"For HELP : ", "to Continue", "Another Round", "High Scores"}, 30000);
      if (got < 0) return false;
      if (got == 0) return true;
      caller_->Type(got == 1 ? "\r" : got == 2 ? "Y" : "N");
    }
  }
  bool Ask(std::string_view question, const std::string& answer) {
    if (caller_->WaitForAny({question}, 30000) != 0) return false;
    caller_->Type(answer);
    return true;
  }
  // Posts a block of one share; the seconds from the last answer to the prompt.
  double Post(int price) {
    caller_->Type("T");
    if (!Ask("For TRADE SELL From Above List : ", "1\r") || !Ask("Shares To Trade : ", "1\r") ||
        !Ask("for this BLOCK of stock : ", vx::PlainNumber(price) + "\r") || !Ask("up for Trade Sell : ", "30\r"))
      return -1;
    auto from = std::chrono::steady_clock::now();
    if (!ToPrompt()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  }
  void Quit() {
    caller_->Type("Q");
    if (caller_->WaitForAny({"to Continue"}, 30000) == 0) caller_->Type("\r");
    caller_->WaitExit(30000);
  }

 private:
  TempDir folder_;
  std::unique_ptr<PtyCaller> caller_;
};

constexpr const char* kNames[] = {"Ann Bench", "Bob Bench", "Cid Bench", "Dee Bench",
                                  "Eve Bench", "Fay Bench", "Gus Bench", "Hal Bench"};

void WriteGame(const TempDir& game) {
  vx::test::WriteGameFiles(game);
  game.Write("config.dat", "0\r\n99\r\n8\r\n");  // no market clock: every command is the same
  std::vector<vx::PlayerRecord> players;
  for (auto name : vx::kComputerTraders) players.push_back(vx::NewComputerTrader(name));
  for (const char* name : kNames) {
    vx::PlayerRecord p = vx::NewCaller(name, vx::test::TodayNumber());
    p.Shares[0] = 30000;
    players.push_back(p);
  }
  vx::test::WritePlayers(game, players);
}

// Median and 90th percentile of `n` posts by one caller while `others` post too.
bool Measure(int others, int n) {
  TempDir game;
  WriteGame(game);
  std::vector<std::unique_ptr<Caller>> callers;
  for (int i = 0; i <= others; ++i) {
    callers.push_back(std::make_unique<Caller>(game, kNames[i], i + 1));
    if (!callers.back()->Start()) return false;
  }
  std::atomic<bool> done{false};
  std::atomic<int> posts{0};  // by everyone, while the one caller's are timed
  std::vector<std::thread> busy;
  for (int i = 1; i <= others; ++i)
    busy.emplace_back([&, i] {
      for (int k = 0; !done; ++k)
        if (callers[static_cast<size_t>(i)]->Post(100000 * i + k) >= 0 && !done) ++posts;
    });
  std::vector<double> times;
  const auto from = std::chrono::steady_clock::now();
  for (int k = 0; k < n; ++k) {
    double t = callers[0]->Post(1000 + k);
    if (t < 0) break;
    times.push_back(t);
    ++posts;
  }
  done = true;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  for (auto& t : busy) t.join();
  for (auto& c : callers) c->Quit();
  if (times.empty()) return false;
  double sum = 0;
  for (double t : times) sum += t;
  std::sort(times.begin(), times.end());
  std::printf("a trade-board post, last answer to prompt, %d caller%s playing: median %.2f ms, 90th percentile %.2f ms, "
              "mean %.2f ms over %zu posts; %.0f posts a second by all\n",
              others + 1, others ? "s" : "", times[times.size() / 2] * 1000, times[times.size() * 9 / 10] * 1000,
              sum / static_cast<double>(times.size()) * 1000, times.size(), posts / seconds);
  return true;
}

}  // namespace

int main() {
  bool ok = Measure(0, 200) && Measure(3, 200) && Measure(7, 200);
  return ok ? 0 : 1;
}

// The caller's side of a real run: starts a built program (varnex) in a game
// folder as a BBS does, with the caller on a pseudo-terminal (the door's
// standard input and output) or on one end of a socket pair that the door
// inherits (DOOR32.SYS), or on a connection the door makes to a listening
// socket of the test (PORTICO_LINK=tcp:...), and plays the caller's terminal: it answers the
// cursor-position query, keeps what the door showed as visible text (escape
// sequences removed) and types keys.
//
// Every wait is bounded and sleeps in the kernel (poll, condition variable);
// a background thread drains the door's output all the time, so the door
// never stalls on a full terminal and the ANSI query is answered at once.
//
// Also here: the small game folder the end-to-end tests share (settings,
// stocks, screens, the door configuration file) and readers of the record files.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "game/records.h"
#include "platform/clock.h"
#include "support/fakes.h"

namespace vx::test {

// The built varnex, with rankgen beside it, copied once to a folder of the
// test's own user that every user may reach, the program every run starts
// by default: a run as another user must not depend on where the checkout
// sits (a home folder of 0700, say), and the door starts no rankgen in a
// folder another user may change (the checkout may sit in one).
const std::string& VarnexCopy();

struct CallerSetup {
  // kGiven: the door inherits `givenFd` as its socket and the caller is
  // played elsewhere (a real client on the other end).
  enum class Line { kTerminal, kSocket, kGiven, kTcp };
  std::string folder;             // the working folder of the run (the game folder)
  std::vector<std::string> args;  // the command line after the program name
  Line line = Line::kTerminal;
  // The number the door inherits its end of the socket as (DOOR32.SYS line 2).
  int socketFd = 5;
  int givenFd = -1;
  // kTcp: the door is told to speak telnet on its connection.
  bool telnet = false;
  // Variables set for the run on top of the test's own environment, from
  // which every PORTICO_* and BBS variable is removed first.
  std::vector<std::pair<std::string, std::string>> env;
  std::string program = VarnexCopy();

  // varnex in `folder` with `args`, the caller on a terminal or on a socket.
  static CallerSetup OnTerminal(std::string folder, std::vector<std::string> args) {
    CallerSetup s;
    s.folder = std::move(folder);
    s.args = std::move(args);
    return s;
  }
  static CallerSetup OnSocket(std::string folder, std::vector<std::string> args, int fd = 5) {
    CallerSetup s = OnTerminal(std::move(folder), std::move(args));
    s.line = Line::kSocket;
    s.socketFd = fd;
    return s;
  }
  static CallerSetup OnGivenSocket(std::string folder, std::vector<std::string> args, int given, int fd = 5) {
    CallerSetup s = OnSocket(std::move(folder), std::move(args), fd);
    s.line = Line::kGiven;
    s.givenFd = given;
    return s;
  }
  // Another program (a telnet client, say) on the caller's terminal.
  static CallerSetup Running(std::string program, std::vector<std::string> args) {
    CallerSetup s = OnTerminal(::testing::TempDir(), std::move(args));
    s.program = std::move(program);
    return s;
  }
  // The caller behind a listener on an ephemeral port of 127.0.0.1, which
  // PORTICO_LINK=tcp:127.0.0.1:PORT (":telnet" with `telnet`) names, or the
  // arguments where they hold "{srvPort}".
  static CallerSetup OnTcp(std::string folder, std::vector<std::string> args, bool telnet = false) {
    CallerSetup s = OnTerminal(std::move(folder), std::move(args));
    s.line = Line::kTcp;
    s.telnet = telnet;
    return s;
  }
};

class PtyCaller {
 public:
  static constexpr int kWaitMs = 10000;  // generous: a market event pauses up to 4 seconds

  explicit PtyCaller(const CallerSetup& setup);
  ~PtyCaller();  // a run still going is killed and reaped
  PtyCaller(const PtyCaller&) = delete;
  PtyCaller& operator=(const PtyCaller&) = delete;

  // Waits until `text` appears in the visible output after the previous
  // match; the next wait looks after this one.
  ::testing::AssertionResult WaitFor(std::string_view text, int timeoutMs = kWaitMs);
  // Waits for whichever of `texts` appears first after the previous match;
  // its index, or -1 when none appeared within the time or the run ended.
  int WaitForAny(const std::vector<std::string_view>& texts, int timeoutMs = kWaitMs);
  // The visible output from the end of the match before the last to the end
  // of the last match: what the caller saw while waiting for it.
  std::string Seen() const;
  ::testing::AssertionResult Type(std::string_view keys);
  // Drops the line: closes the terminal's master side or the socket.
  void HangUp();
  // Sends `sig` to the run (SIGKILL: a caller's process dying mid-write).
  void Signal(int sig);
  // The exit status (128 + n for signal n), or nullopt if the run has not
  // ended within the time.
  std::optional<int> WaitExit(int timeoutMs = kWaitMs);

  // The run's process (until it is reaped).
  pid_t pid() const { return pid_; }

  std::string Visible() const;
  std::string Raw() const;
  std::string Errors() const;  // what the program wrote on standard error

 private:
  void Pump();
  // Takes one byte of output; returns what the terminal answers.
  void Feed(unsigned char b, std::string& reply);
  void ControlSequence(char final, std::string& reply);
  std::string Diagnosis() const;  // needs mu_ held

  TempDir scratch_;  // standard error of the run
  CallerSetup setup_;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  int wake_[2] = {-1, -1};

  std::mutex linkMu_;  // guards linkFd_ (writes and the close)
  int linkFd_ = -1;

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::string raw_, visible_;
  size_t mark_ = 0, lastMark_ = 0, seenEnd_ = 0;
  bool outputEnded_ = false, hangUp_ = false, stop_ = false;
  std::optional<int> status_;
  // The terminal's parser and cursor.
  enum class State { kText, kEscape, kControl, kTelnet, kTelnetOption, kTelnetSub, kTelnetSubIac } state_ =
      State::kText;
  std::string params_;
  int row_ = 1, col_ = 1;

  std::thread pump_;
};

// Plays a caller of varnex on to the command prompt: past pauses ("to
// Continue"), the high scores (not shown) and out of the trade board. False
// when it never came.
bool ToPrompt(PtyCaller& caller);

// Kills a running program (SIGKILL) as it enters its `nth` `call` (a system
// call's name, such as pwrite64) on `file`, counted from the attach: that
// call is not made, every one before it is. strace, attached to the program,
// does it, so the program needs no hook of its own. Where strace is missing or
// ptrace is not allowed, `attached()` is false and `why()` says so.
class KillAtCall {
 public:
  KillAtCall(pid_t pid, const std::string& call, const std::string& file, int nth);
  ~KillAtCall();  // a strace still attached is let go
  KillAtCall(const KillAtCall&) = delete;
  KillAtCall& operator=(const KillAtCall&) = delete;
  bool attached() const { return why_.empty(); }
  const std::string& why() const { return why_; }

 private:
  TempDir scratch_;  // strace's standard error
  pid_t strace_ = -1;
  std::string why_;
};

// --- The game folder of the end-to-end tests -----------------------------------

// Four stocks of different sectors at prices from 12 to 60.
std::vector<StockRecord> TestStocks();
// config.dat with a prompt time-out of 0 (the market clock never moves by
// itself) and 3 rounds a day, stocks.dat, and short stocks.ans and
// instruct.asc (a missing screen would cost a 2-second pause).
void WriteGameFiles(const TempDir& game, const std::vector<StockRecord>& stocks = TestStocks());
// Writes door.cfg (drop-file path, BBS name, sysop first and last name,
// optional extra lines) and returns its path.
std::string WriteDoorConfig(const TempDir& game, const std::string& dropFilePath,
                            const std::vector<std::string>& extraLines = {});

std::vector<PlayerRecord> ReadPlayers(const TempDir& game);
std::vector<StockRecord> ReadStocks(const TempDir& game);
std::vector<TradeRecord> ReadTrades(const TempDir& game);
void WritePlayers(const TempDir& game, const std::vector<PlayerRecord>& players);

// A returning caller with `hand` dollars on hand, none in the bank and
// `stock1` shares of stock 1.
PlayerRecord Trader(const std::string& name, int32_t hand, int32_t stock1);
// A game for several callers whose market moves after `promptSeconds` left
// alone at the prompt (0: never by itself), with `callers` after the
// computer traders (too poor for any trader event).
void WriteTogetherGame(const TempDir& game, const std::vector<PlayerRecord>& callers, int promptSeconds = 0,
                       const std::vector<StockRecord>& stocks = TestStocks());
// `name` calls on node `nodeNumber`, with its drop file in `node`.
std::unique_ptr<PtyCaller> StartCaller(const TempDir& game, const TempDir& node, const std::string& name,
                                       int nodeNumber = 1);

// Every field of the records, one record a line, for comparisons whose
// failures read as a diff.
std::string Describe(const std::vector<PlayerRecord>& players);
std::string Describe(const std::vector<TradeRecord>& trades);
std::string Describe(const std::vector<StockRecord>& stocks);

// Lines joined with `end` after each.
std::string JoinLines(const std::vector<std::string>& lines, std::string_view end);
// Lines 1-52 of a DOOR.SYS for a remote ANSI caller, each in the form the
// write-back gives it (so only the time left changes on the way back).
std::vector<std::string> DoorSysLines(const std::string& name, int node, int minutesLeft);
// The 11 lines of a DOOR32.SYS for a telnet caller on descriptor `fd`.
std::vector<std::string> Door32SysLines(const std::string& name, int fd, int node, int minutesLeft);
// The lines of a text drop file the door wrote back: `end` (the line end
// the BBS wrote) after every line, and line n (1-based) one of `allowed[n]`
// where given, else `lines[n]`.
::testing::AssertionResult WrittenBack(const std::string& actual, const std::vector<std::string>& lines,
                                       const std::vector<std::pair<int, std::vector<std::string>>>& allowed,
                                       std::string_view end = "\r\n");

// Today's day number as the game stores it.
int32_t TodayNumber();
// The local time now.
LocalTime NowLocal();

}  // namespace vx::test

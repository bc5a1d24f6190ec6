// door_bench: what a caller costs the machine that runs the door.
//
// The built varnex is started as a BBS would start it, on one side of a real
// pseudo-terminal (PORTICO_LINK=fd:3, a DOOR32.SYS, no sysop's console), and
// this program is the caller on the other side: it answers the ANSI query,
// presses Enter at the title and plays a scripted session. It prints
//   - the time from process start to the first byte sent to the caller,
//   - the CPU the door uses while the caller sits at the command prompt,
//   - the time from a key to its echo,
//   - varnex's peak resident memory over the session,
//   - the bytes of a full market screen and of one market move, with full
//     and with lean output (PORTICO_OUTPUT), and what they cost on slow lines,
//   - the CPU lean output spends on the frame of one echoed key.
//
// With --framework the door framework alone waits in DoorInput in a child
// process (no game), as the first version of this program did.
//
//   door_bench [--varnex PATH] [--data DIR] [--idle SECONDS (60)] [--keys N (1000)]
//              [--moves N (5)] [--starts N (5)] [--transcript FILE]
//   door_bench --framework [--idle SECONDS (60)] [--keys N (1000)]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_util.h"
#include "door/callerscreen.h"
#include "door/portico.h"
#include "game/records.h"

#ifndef VARNEX_BIN
#define VARNEX_BIN "varnex"
#endif

namespace {

using bench::Now;

constexpr double kStepSeconds = 30;  // the longest any single step may take
const char* kPrompt = "For HELP : ";  // the end of the command prompt
const char* kPause = "to Continue";  // every "Press (ENTER) to Continue"

struct Options {
  std::string varnex = VARNEX_BIN;
  std::string data;
  double idleSeconds = 60;
  int keys = 1000;
  int moves = 5;
  int starts = 5;
  bool framework = false;
  std::string transcript;  // where the market session's bytes go, when given
};

// The figures' own percentile: the value below which `q` of them lie.
double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

// --- The caller's end of the line ---------------------------------------------

class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}
  ~Caller() { Hangup(); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  void Hangup() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  const std::string& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  // How many of the bytes from `from` to `to` the caller reads as text.
  size_t TextBytes(size_t from, size_t to) const {
    Plain p = PlainFrom(from);
    return static_cast<size_t>(std::count_if(p.end.begin(), p.end.end(), [&](size_t e) { return e <= to; }));
  }

  // Waits until something arrives or the deadline passes; false when nothing came.
  bool Take(double deadline) {
    char buf[4096];
    for (;;) {
      double left = deadline - Now();
      if (left <= 0 || fd_ < 0) return false;
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::ceil(left * 1000)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // The door closed its side (the slave hung up): nothing more comes.
        Hangup();
        return false;
      }
      bytes_.append(buf, static_cast<size_t>(n));
      screen_.Feed(std::string_view(buf, static_cast<size_t>(n)));
      (void)screen_.TakeEvents();
      return true;
    }
  }

  // What the caller's screen shows (lean output leaves out what it shows already).
  const vx::CallerScreen& screen() const { return screen_; }
  std::string ScreenRow(int row) const {
    std::string text;
    for (int c = 1; c <= vx::CallerScreen::kCols; ++c) text.push_back(static_cast<char>(screen_.At(row, c).ch));
    return text;
  }
  // Waits until `ready` holds for the screen; the byte position then.
  template <typename Ready>
  size_t AwaitScreen(Ready&& ready, double seconds, const std::string& what) {
    double deadline = Now() + seconds;
    while (!ready())
      if (!Take(deadline)) throw std::runtime_error("waited in vain for " + what + " on the caller's screen");
    return bytes_.size();
  }

  void Send(std::string_view keys) {
    size_t done = 0;
    while (done < keys.size()) {
      ssize_t n = ::write(fd_, keys.data() + done, keys.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("the caller's line is gone");
      done += static_cast<size_t>(n);
    }
  }

  // Waits until the bytes from `from` on hold `needle`; the position after it.
  size_t AwaitBytes(std::string_view needle, size_t from, double seconds) {
    double deadline = Now() + seconds;
    for (;;) {
      size_t at = bytes_.find(needle, from);
      if (at != std::string::npos) return at + needle.size();
      if (!Take(deadline)) Fail(std::string(needle), from);
    }
  }

  // Waits until the text the caller reads from `from` on (colour and cursor
  // sequences left out) holds `text`; the byte position after it. With
  // `answerPauses` every "Press (ENTER) to Continue" on the way gets its Enter.
  size_t AwaitText(std::string_view text, size_t from, double seconds, bool answerPauses = false) {
    double deadline = Now() + seconds;
    size_t pausesFrom = 0;  // in the plain text: pauses before this are answered
    for (;;) {
      Plain plain = PlainFrom(from);
      size_t at = plain.text.find(text);
      if (at != std::string::npos) return plain.end[at + text.size() - 1];
      while (answerPauses) {
        size_t pause = plain.text.find(kPause, pausesFrom);
        if (pause == std::string::npos) break;
        pausesFrom = pause + std::strlen(kPause);
        Send("\r");
      }
      if (!Take(deadline)) Fail(std::string(text), from);
    }
  }

 private:
  struct Plain {
    std::string text;
    std::vector<size_t> end;  // for each character, the byte position after it
  };

  Plain PlainFrom(size_t from) const {
    Plain p;
    const std::string& b = bytes_;
    for (size_t i = from; i < b.size();) {
      if (b[i] == '\x1b') {
        if (i + 1 < b.size() && b[i + 1] == '[') {
          size_t j = i + 2;
          while (j < b.size() && !(b[j] >= 0x40 && b[j] <= 0x7e)) ++j;
          i = j + 1;
        } else {
          i += 2;
        }
        continue;
      }
      p.text.push_back(b[i]);
      p.end.push_back(++i);
    }
    return p;
  }

  [[noreturn]] void Fail(const std::string& wanted, size_t from) const {
    std::string seen = PlainFrom(from).text;
    if (seen.size() > 300) seen = "..." + seen.substr(seen.size() - 300);
    for (char& c : seen)
      if (static_cast<unsigned char>(c) < 32 && c != '\n') c = c == '\r' ? ' ' : '.';
    throw std::runtime_error("waited in vain for \"" + wanted + "\"; the caller last read: " + seen);
  }

  int fd_;
  std::string bytes_;
  vx::CallerScreen screen_;
};

// --- A game folder and a varnex started in it ------------------------------------

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Sixteen stocks: a full market table.
std::string SixteenStocks() {
  static const char* names[16] = {"AUTOCO", "MOTORS", "PETROL", "SOLARX", "POWERU", "WATERW", "CHIPCO", "DIGITL",
                                  "HOTELS", "TRAVEL", "MEGAMT", "SHOPCO", "BANKCO", "LOANCO", "TRUCKS", "GASCO "};
  static const int16_t kinds[16] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 1, 2};
  std::string out;
  for (int k = 0; k < 16; ++k) {
    vx::StockRecord s;
    s.Abbreviation = vx::FixedText(names[k], 6);
    s.Kind = kinds[k];
    s.PercentChange = vx::FixedText("+0", 4);
    s.Current = s.Last = static_cast<int16_t>(40 + 5 * k);
    s.Low = static_cast<int16_t>(s.Current - 10);
    s.High = static_cast<int16_t>(s.Current + 10);
    out += s.Encode();
  }
  return out;
}

// A folder as the sysop sets it up, with the given command-prompt time-out.
std::string MakeGameFolder(const Options& o, const std::string& tag, int promptTimeout) {
  std::string folder = bench::MakeScratchFolder(tag);
  if (!o.data.empty())
    for (const auto& entry : std::filesystem::directory_iterator(o.data))
      if (entry.is_regular_file())
        std::filesystem::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
  bench::WriteFile(folder + "/config.dat", Crlf({std::to_string(promptTimeout), "3"}));
  std::string stocksPath = folder + "/stocks.dat";
  if (bench::ReadFile(stocksPath).size() < 16 * vx::StockRecord::kSize) bench::WriteFile(stocksPath, SixteenStocks());
  bench::WriteFile(folder + "/door.cfg", Crlf({"DOOR32.SYS", "Bench BBS", "Bench", "Sysop"}));
  bench::WriteFile(folder + "/DOOR32.SYS",
                   Crlf({"2", "3", "33600", "Bench BBS", "1", "Bench Caller", "bench", "100", "999", "1", "1"}));
  return folder;
}

// A game folder goes when its figures are printed; after a failure it stays,
// with varnex.log, for a look.
struct GameFolder {
  explicit GameFolder(std::string p) : path(std::move(p)) {}
  ~GameFolder() {
    if (!done) std::fprintf(stderr, "door_bench: the game folder is kept: %s\n", path.c_str());
  }
  void Done() {
    bench::RemoveTree(path);
    done = true;
  }
  std::string path;
  bool done = false;
};

// A running varnex; one that is still running when this goes is killed.
struct Door {
  pid_t pid = -1;
  double started = 0;
  std::unique_ptr<Caller> caller;

  Door() = default;
  Door(Door&& other) noexcept
      : pid(std::exchange(other.pid, -1)), started(other.started), caller(std::move(other.caller)) {}
  Door& operator=(Door&&) = delete;
  ~Door() {
    if (pid > 0) bench::AwaitChild(pid, 0);
  }
  std::optional<bench::Ended> Await(double seconds) { return bench::AwaitChild(std::exchange(pid, -1), seconds); }
};

Door StartVarnex(const Options& o, const std::string& folder, const char* output = "full") {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
  std::string log = folder + "/varnex.log";

  Door d;
  d.started = Now();
  d.pid = ::fork();
  if (d.pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (d.pid == 0) {
    // The BBS's side: the caller's line on descriptor 3, the rest quiet.
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (null < 0 || out < 0 || ::dup2(null, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
        ::dup2(slave, 3) < 0 || ::chdir(folder.c_str()) != 0)
      ::_exit(126);
    ::setenv("PORTICO_LINK", "fd:3", 1);
    ::setenv("PORTICO_CONSOLE", "none", 1);
    ::setenv("PORTICO_OUTPUT", output, 1);
    // A BBS terminal, named: this caller answers the ANSI query only, and the
    // character-set probe would wait for its answer.
    ::setenv("PORTICO_CHARSET", "cp437", 1);
    ::execl(o.varnex.c_str(), "varnex", "door.cfg", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(slave);
  d.caller = std::make_unique<Caller>(master);
  return d;
}

// From the first byte to the command prompt: the ANSI answer, the title's Enter.
size_t ToCommandPrompt(Caller& c) {
  size_t at = c.AwaitBytes("\x1b[6n", 0, kStepSeconds);
  c.Send("\x1b[1;1R");
  at = c.AwaitText(kPause, at, kStepSeconds);
  c.Send("\r");
  return c.AwaitText(kPrompt, at, kStepSeconds, true);
}

bench::Ended Finish(Door& d) {
  auto ended = d.Await(kStepSeconds);
  if (!ended) throw std::runtime_error("varnex did not end");
  if (!WIFEXITED(ended->status) || WEXITSTATUS(ended->status) != 0)
    throw std::runtime_error("varnex ended with status " + std::to_string(ended->status) + " (see varnex.log)");
  return *ended;
}

// Ends a session from the command prompt: quit, the bulletin's Enter, the farewell.
// VmHWM is taken at the bulletin's pause, the last moment the process waits.
bench::Ended Quit(Door& d, size_t at, std::optional<long>* lastPeak = nullptr) {
  Caller& c = *d.caller;
  c.Send("Q");
  at = c.AwaitText(kPause, at, kStepSeconds);
  if (lastPeak) *lastPeak = bench::PeakResidentKiB(d.pid);
  c.Send("\r");
  c.AwaitText("reloads.", at, kStepSeconds);
  return Finish(d);
}

std::string Cost(size_t bytes) {
  char text[128];
  std::snprintf(text, sizeof text, "%.2f s at 2,400 bit/s, %.2f s at 9,600 bit/s", static_cast<double>(bytes) * 10 / 2400,
                static_cast<double>(bytes) * 10 / 9600);
  return text;
}

// --- The figures ------------------------------------------------------------------

void StartUp(const Options& o) {
  GameFolder game(MakeGameFolder(o, "start", 0));
  const std::string& folder = game.path;
  std::vector<double> times;
  for (int i = 0; i < o.starts; ++i) {
    Door d = StartVarnex(o, folder);
    if (!d.caller->Take(Now() + kStepSeconds)) throw std::runtime_error("varnex sent nothing");
    times.push_back(Now() - d.started);
    d.caller->Hangup();  // the caller hangs up; the door ends on its own
    if (!d.Await(kStepSeconds)) throw std::runtime_error("varnex did not end after the hang-up");
  }
  std::printf("start-up, process start to first byte to the caller: median %s, slowest %s over %zu starts\n",
              bench::Millis(Percentile(times, 0.5)).c_str(), bench::Millis(Percentile(times, 1.0)).c_str(),
              times.size());
  game.Done();
}

// Waits at the prompt, then types and quits: CPU, latency, memory.
void WaitingAndTyping(const Options& o) {
  GameFolder game(MakeGameFolder(o, "session", 0));
  const std::string& folder = game.path;
  Door d = StartVarnex(o, folder);
  Caller& c = *d.caller;
  size_t at = ToCommandPrompt(c);

  // Nobody types: the door should sleep in the kernel.
  long ticks0 = 0, ticks1 = 0;
  double cpu0 = bench::StatCpuSeconds(d.pid, &ticks0);
  auto sched0 = bench::SchedCpuSeconds(d.pid);
  double t0 = Now();
  size_t before = c.size();
  while (Now() < t0 + o.idleSeconds) c.Take(t0 + o.idleSeconds);
  double cpu1 = bench::StatCpuSeconds(d.pid, &ticks1);
  auto sched1 = bench::SchedCpuSeconds(d.pid);
  double wall = Now() - t0;
  size_t idleBytes = c.size() - before;
  at = c.size();

  // Keys at the buy question (up to 20 characters): a letter, then Backspace.
  c.Send("B");
  at = c.AwaitText("to Buy From Above List : ", at, kStepSeconds);
  std::vector<double> latencies;
  for (int i = 0; i < o.keys; ++i) {
    bool letter = i % 2 == 0;
    at = c.size();
    double sent = Now();
    c.Send(letter ? "x" : "\x7f");
    at = c.AwaitText(letter ? "x" : "\b \b", at, 5);
    latencies.push_back(Now() - sent);
  }
  if (o.keys % 2) c.Send("\x7f");
  c.Send("\r");  // no stock: refused, with a pause
  at = c.AwaitText(kPrompt, at, kStepSeconds, true);

  // A little of everything, then quit.
  using Answers = std::vector<std::pair<const char*, const char*>>;
  auto command = [&](const char* key, const Answers& answers) {
    c.Send(key);
    for (const auto& [question, answer] : answers) {
      at = c.AwaitText(question, at, kStepSeconds);
      c.Send(answer);
    }
    at = c.AwaitText(kPrompt, at, kStepSeconds, true);
  };
  command("B", {{"to Buy From Above List : ", "1\r"}, {"Wish To Purchase  : ", "10\r"}});
  command("S", {{"to SELL From Above List : ", "1\r"}, {"Shares To Sell : ", "5\r"}});
  command("D", {{"Deposit How Much Money Into Bank : ", "100\r"}});
  command("W", {{"Withdraw How Much Money From Bank : ", "50\r"}});
  command("X", {});  // the status, and a ranking
  command("?", {});
  command("I", {});
  std::optional<long> lastPeak;
  bench::Ended ended = Quit(d, at, &lastPeak);

  double share = (cpu1 - cpu0) / wall * 100;
  const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::printf("CPU while the caller waits at the command prompt: %.4f %% of one core over %.1f s"
              " (/proc/<pid>/stat: %ld ticks of %.0f ms, one tick being %.3f %%",
              share, wall, ticks1 - ticks0, tick * 1000, tick / wall * 100);
  if (sched0 && sched1) std::printf("; schedstat: %.5f %%", (*sched1 - *sched0) / wall * 100);
  std::printf("; %zu bytes sent meanwhile) (target below 0.1 %%)\n", idleBytes);
  if (!latencies.empty())
    std::printf("key to echo through a pseudo-terminal over %zu keys: median %s, 99th percentile %s, slowest %s"
                " (target below 1 ms at the 99th percentile)\n",
                latencies.size(), bench::Millis(Percentile(latencies, 0.5)).c_str(),
                bench::Millis(Percentile(latencies, 0.99)).c_str(), bench::Millis(Percentile(latencies, 1.0)).c_str());
  std::printf("peak resident memory of varnex over a scripted session: %s (VmHWM at its last pause)",
              lastPeak ? bench::MiB(*lastPeak).c_str() : "?");
  std::printf(", %s (ru_maxrss from wait4, an upper bound: it counts rankgen too) (target below 8 MiB)\n",
              bench::MiB(ended.usage.ru_maxrss).c_str());
  game.Done();
}

// The caller's screen, as the figures of screens and moves read it: the
// command prompt with the cursor after it, a pause, the market time.
bool AtPrompt(const Caller& c) {
  const std::string row = c.ScreenRow(22);
  const size_t at = row.find(kPrompt);
  return at != std::string::npos && c.screen().Row() == 22 &&
         c.screen().Col() == static_cast<int>(at + std::strlen(kPrompt)) + 1;
}
bool PauseShown(const Caller& c) { return c.ScreenRow(23).find(kPause) != std::string::npos; }
std::string MarketTime(const Caller& c) {
  const std::string row = c.ScreenRow(23);
  const size_t at = row.find("Market Time");
  return at == std::string::npos ? "" : row.substr(at);
}

// Waits for the command prompt (and `also`), pressing Enter at each pause on the way.
template <typename Also>
size_t AwaitPrompt(Caller& c, Also&& also, bool pauseAnswered = false) {
  return c.AwaitScreen(
      [&] {
        if (AtPrompt(c) && also()) return true;
        if (!PauseShown(c)) {
          pauseAnswered = false;
        } else if (!pauseAnswered) {
          c.Send("\r");
          pauseAnswered = true;
        }
        return false;
      },
      kStepSeconds, "the command prompt");
}

struct MarketBytes {
  size_t screen = 0;
  std::vector<size_t> moves;  // smallest first
  size_t text = 0;            // of the screen's bytes, those the caller reads as text
};

// The caller leaves the prompt alone for a second at a time: the market
// moves. Then the help box, and the market screen drawn whole after it.
MarketBytes ScreenBytes(const Options& o, const char* output) {
  GameFolder game(MakeGameFolder(o, std::string("market-") + output, 1));
  const std::string& folder = game.path;
  Door d = StartVarnex(o, folder, output);
  Caller& c = *d.caller;
  c.AwaitBytes("\x1b[6n", 0, kStepSeconds);
  c.Send("\x1b[1;1R");
  size_t at = AwaitPrompt(c, [] { return true; });

  MarketBytes m;
  for (int i = 0; i < o.moves; ++i) {
    const std::string before = MarketTime(c);
    size_t next = AwaitPrompt(c, [&] { return MarketTime(c) != before; });
    m.moves.push_back(next - at);
    at = next;
  }
  std::sort(m.moves.begin(), m.moves.end());
  c.Send("?");
  at = c.AwaitScreen([&] { return PauseShown(c); }, kStepSeconds, "the help box");
  c.Send("\r");
  size_t next = AwaitPrompt(c, [] { return true; }, true);
  m.screen = next - at;
  m.text = c.TextBytes(at, next);

  c.Send("Q");
  c.AwaitScreen([&] { return PauseShown(c); }, kStepSeconds, "the bulletin's pause");
  c.Send("\r");
  c.AwaitScreen(
      [&] {
        for (int r = 1; r <= vx::CallerScreen::kRows; ++r)
          if (c.ScreenRow(r).find("reloads.") != std::string::npos) return true;
        return false;
      },
      kStepSeconds, "the farewell");
  Finish(d);
  if (!o.transcript.empty()) bench::WriteFile(o.transcript + "." + output, c.bytes());
  game.Done();
  return m;
}

size_t Median(const MarketBytes& m) { return m.moves.empty() ? 0 : m.moves[m.moves.size() / 2]; }

void MarketFigures(const Options& o) {
  const MarketBytes full = ScreenBytes(o, "full");
  const MarketBytes lean = ScreenBytes(o, "lean");
  for (const auto& [name, m] : {std::pair<const char*, const MarketBytes&>{"full", full}, {"lean", lean}}) {
    std::printf("%s output: one full market screen (16 stocks, after the help box, up to the command prompt): %zu bytes = %s",
                name, m.screen, Cost(m.screen).c_str());
    if (&m == &full) std::printf(" (%zu of the bytes are text, the rest colour and cursor sequences)", m.text);
    // A move's bytes vary with the prices that change: the median, and the spread.
    std::printf("\n%s output: one market move (prompt to prompt), median of %zu: %zu bytes = %s; from %zu to %zu bytes\n",
                name, m.moves.size(), Median(m), Cost(Median(m)).c_str(), m.moves.front(), m.moves.back());
  }
  std::printf("lean output: a market move in %.1f %% of full output's bytes (medians), a market screen in %.1f %%"
              " (target for the move: at most 25 %%)\n",
              100.0 * static_cast<double>(Median(lean)) / static_cast<double>(Median(full)),
              100.0 * static_cast<double>(lean.screen) / static_cast<double>(full.screen));
}

// Lean output alone, in this process: the frame of one echoed key on a full
// screen (the model compared cell for cell, each way of sending weighed).
void LeanFrameCost() {
  size_t sent = 0;
  vx::CallerOutput out([&](std::string_view b) { sent += b.size(); });
  out.SetLean(true);
  std::string screen = "\x1b[1;37;40m\x1b[2J";
  for (int r = 1; r <= 23; ++r) {
    screen += "\x1b[" + std::to_string(r) + ";1f\x1b[1;33;40m";
    for (int c = 0; c < 79; ++c) screen.push_back(static_cast<char>('A' + (r + c) % 26));
    screen += "\x1b[0m";
  }
  out.Print(screen, true);
  out.Flush();
  const int keys = 20000;
  const double t0 = Now();
  for (int i = 0; i < keys; ++i) {
    out.Print("\x1b[22;" + std::to_string(10 + i % 40) + "f\x1b[1;32;40m" + static_cast<char>('a' + i % 26) + "\x1b[0m",
              true);
    out.Flush();
  }
  const double each = (Now() - t0) / keys;
  std::printf("lean output, the frame of one echoed key on a full screen: %.1f us of CPU (%zu keys)\n", each * 1e6,
              static_cast<size_t>(keys));

  // Full output follows the picture too, to draw it whole after a resize.
  vx::CallerOutput fullOut([&](std::string_view b) { sent += b.size(); });
  const int screens = 2000;
  const double t1 = Now();
  for (int i = 0; i < screens; ++i) fullOut.Print(screen, true);
  const double perScreen = (Now() - t1) / screens;
  const double t2 = Now();
  for (int i = 0; i < screens; ++i) fullOut.WindowChanged();
  const double perRedraw = (Now() - t2) / screens;
  std::printf("full output, following one whole screen (%zu bytes): %.1f us of CPU; drawing it whole after a resize: %.1f us\n",
              screen.size(), perScreen * 1e6, perRedraw * 1e6);
}

// --- The framework alone ------------------------------------------------------

[[noreturn]] void RunFrameworkDoor(int linkFd) {
  ::setenv("PORTICO_LINK", ("fd:" + std::to_string(linkFd)).c_str(), 1);
  auto clock = vx::MakeSystemClock();
  auto files = vx::MakePosixFileSystem();
  auto console = vx::MakeHeadlessConsole();
  auto processes = vx::MakeProcesses();
  auto env = vx::MakeProcessEnvironment();
  vx::Platform platform{*clock, *files, *console, *processes, *env,
                        [&](const vx::LinkChoice& c) { return vx::MakeLink(c, *clock); },
                        vx::ParseLinkSetting(env->Get("PORTICO_LINK"))};
  vx::Portico door(platform);
  vx::DoorSession& s = door.session;
  s.CallerName = "Bench Caller";
  s.LocalMode = 0;
  s.LocalDisplay = -1;
  s.AnsiMode = -1;
  s.ColourMode = -1;
  s.TimeLimit = 999;
  s.KeyTimeout = 18000;
  s.ConnectSpeed = "38400";
  s.DoorStartMinute = static_cast<int16_t>(door.Minutes());
  s.LogonMinute = s.DoorStartMinute;
  s.LastActivity = door.Seconds();
  int status = 0;
  try {
    door.OpenPort();
    door.carrierWatch = true;
    door.StatusLine();  // the time left, as DoorStart computes it
    door.DoorInput({});
    door.ClosePort();
  } catch (const vx::SessionEnded& e) {
    status = e.exit_status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "door: %s\n", e.what());
    status = 2;
  }
  ::_exit(status);
}

void FrameworkAlone(const Options& o) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::dup(slave);  // without close-on-exec: the door's link
    RunFrameworkDoor(fd);
  }
  ::close(slave);
  Caller c(master);

  // Let the door settle at its prompt, then measure it waiting.
  c.Take(Now() + 0.5);
  double cpu0 = bench::StatCpuSeconds(pid), t0 = Now();
  while (Now() < t0 + o.idleSeconds) c.Take(t0 + o.idleSeconds);
  double wall = Now() - t0;
  double share = (bench::StatCpuSeconds(pid) - cpu0) / wall * 100;

  std::vector<double> latencies;
  for (int i = 0; i < o.keys; ++i) {
    std::string key(1, static_cast<char>('a' + i % 26));
    size_t at = c.size();
    double sent = Now();
    c.Send(key);
    c.AwaitText(key, at, 5);
    latencies.push_back(Now() - sent);
  }
  c.Send("\r");
  if (!bench::AwaitChild(pid, kStepSeconds)) throw std::runtime_error("the door did not end");

  std::printf("framework alone, waiting in DoorInput: %.4f %% of one core over %.1f s (target below 0.1 %%)\n", share,
              wall);
  if (!latencies.empty())
    std::printf("framework alone, key to echo over %zu keys: median %s, 99th percentile %s (target below 1 ms)\n",
                latencies.size(), bench::Millis(Percentile(latencies, 0.5)).c_str(),
                bench::Millis(Percentile(latencies, 0.99)).c_str());
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--framework") o.framework = true;
    else if (a == "--varnex") o.varnex = value();
    else if (a == "--data") o.data = value();
    else if (a == "--idle") o.idleSeconds = std::atof(value().c_str());
    else if (a == "--keys") o.keys = std::max(0, std::atoi(value().c_str()));
    else if (a == "--moves") o.moves = std::clamp(std::atoi(value().c_str()), 1, 16);  // 8:00 to 4:00, one day
    else if (a == "--starts") o.starts = std::max(1, std::atoi(value().c_str()));
    else if (a == "--transcript") o.transcript = value();
    else throw std::runtime_error("unknown argument " + a);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // A caller's line that goes away must be an error here, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    Options o = Parse(argc, argv);
    if (o.framework) {
      FrameworkAlone(o);
      return 0;
    }
    StartUp(o);
    std::fflush(stdout);
    WaitingAndTyping(o);
    std::fflush(stdout);
    MarketFigures(o);
    LeanFrameCost();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "door_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}

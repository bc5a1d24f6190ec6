// The game data shipped with Varnex: the stock table's source and the
// stocks.dat made of it, the title screen as the local screen draws it, the
// instructions as the door pages them, the settings, the sample door
// configuration files, and the set-up that puts them into a door folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/records.h"
#include "platform/ansi.h"
#include "platform/numbers.h"
#include "platform/screen.h"
#include "support/fakes.h"
#include "support/program_run.h"
#include "tools/stocktable.h"

namespace vx {
namespace {

using test::ProgramRun;
using test::RunProgram;
using test::TempDir;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Shipped(const std::string& name) { return ReadFile(std::string(SOURCE_DIR) + "/" + name); }

// The top of the build folder, where the build puts its programs and stocks.dat.
std::string BuildDir() { return std::filesystem::path(VARNEX_BIN).parent_path().string(); }

std::string I16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// A stock as the table opens it: all four prices alike, change "+0".
std::string Opening(const std::string& abbreviation6, int kind, int price) {
  return abbreviation6 + I16(kind) + "+0  " + I16(price) + I16(price) + I16(price) + I16(price);
}

// --- The stock table -------------------------------------------------------------

TEST(ShippedStocks, SixteenStocksOverTheSevenSectorsAtFirstGamePrices) {
  stocktable::Table table = stocktable::Parse(Shipped("data/stocks.txt"));
  ASSERT_EQ(table.errors, std::vector<std::string>{});
  ASSERT_EQ(table.stocks.size(), 16u);

  std::set<int> kinds;
  std::set<std::string> names;
  int lowest = 32767, highest = 0;
  for (const StockRecord& s : table.stocks) {
    SCOPED_TRACE(s.Abbreviation);
    kinds.insert(s.Kind);
    names.insert(Upper(TrimRight(s.Abbreviation)));
    EXPECT_FALSE(TrimRight(s.Abbreviation).empty());
    EXPECT_EQ(s.PercentChange, "+0  ");
    EXPECT_EQ(s.Low, s.Current);
    EXPECT_EQ(s.High, s.Current);
    EXPECT_EQ(s.Last, s.Current);
    EXPECT_GE(s.Current, 10);
    EXPECT_LE(s.Current, 120);
    lowest = std::min<int>(lowest, s.Current);
    highest = std::max<int>(highest, s.Current);
  }
  EXPECT_EQ(kinds, (std::set<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(names.size(), 16u);
  // A spread for a good first game: cheap stocks and dear ones.
  EXPECT_LE(lowest, 15);
  EXPECT_GE(highest, 100);

  const std::string bytes = stocktable::Encode(table.stocks);
  ASSERT_EQ(bytes.size(), 16 * StockRecord::kSize);
  EXPECT_EQ(bytes.substr(0, 20), Opening("MOTRX ", 1, 38));
  EXPECT_EQ(bytes.substr(20, 20), std::string("AXLCO \x01\x00+0  \x18\x00\x18\x00\x18\x00\x18\x00", 20));
  EXPECT_EQ(bytes.substr(300, 20), std::string("VAULT \x07\x00+0  \x69\x00\x69\x00\x69\x00\x69\x00", 20));
  for (size_t k = 0; k < table.stocks.size(); ++k)
    EXPECT_EQ(StockRecord::Decode(bytes.substr(k * 20, 20)), table.stocks[k]);
}

TEST(StockSource, NotesSectorNamesAndAnyLineEnds) {
  const std::string source =
      "  # a note\r\n"
      "\r\n"
      "acme\tauto\t10\r\n"
      "B&B 3 20\r"
      "X-1.ok  FINANCIAL  32767\n"
      "#last\n";
  stocktable::Table table = stocktable::Parse(source);
  ASSERT_EQ(table.errors, std::vector<std::string>{});
  EXPECT_EQ(stocktable::Encode(table.stocks),
            Opening("acme  ", 1, 10) + Opening("B&B   ", 3, 20) + Opening("X-1.ok", 7, 32767));
}

TEST(StockSource, RefusesWhatTheGameCannotUse) {
  struct Case {
    const char* what;
    std::string source;
    std::string error;  // the first error reported
  };
  std::string seventeen;
  for (int k = 1; k <= 17; ++k) seventeen += "S" + std::to_string(k) + " Auto 10\n";
  const Case cases[] = {
      {"seven letters", "ABCDEFG Auto 10\n", "line 1: abbreviation \"ABCDEFG\" is longer than 6 characters"},
      {"a colour marker", "ok Auto 10\nAB^C Auto 10\n",
       "line 2: abbreviation \"AB^C\" may hold only letters, digits and & - . /"},
      {"the trade board's closed mark", "delete Auto 10\n",
       "line 1: \"DELETE\" cannot be a stock: the trade board uses it for closed offers"},
      {"twice, in another case", "ACME Auto 10\nacme Energy 12\n", "line 2: abbreviation \"acme\" is used twice"},
      {"an unknown sector", "ACME Gold 10\n",
       "line 1: unknown sector \"Gold\" (1-7 or Auto, Energy, Utility, Electronics, Service, Retail, Financial)"},
      {"sector 8", "ACME 8 10\n",
       "line 1: unknown sector \"8\" (1-7 or Auto, Energy, Utility, Electronics, Service, Retail, Financial)"},
      {"price 0", "ACME Auto 0\n", "line 1: price \"0\" is not a whole number from 1 to 32767"},
      {"a price beyond 16 bits", "ACME Auto 32768\n", "line 1: price \"32768\" is not a whole number from 1 to 32767"},
      {"a fraction", "ACME Auto 12.5\n", "line 1: price \"12.5\" is not a whole number from 1 to 32767"},
      {"a missing price", "ACME Auto\n", "line 1: expected ABBREV SECTOR PRICE, found 2 fields"},
      {"a field too many", "ACME Auto 10 +5\n", "line 1: expected ABBREV SECTOR PRICE, found 4 fields"},
      {"a 17th stock", seventeen, "line 17: more than 16 stocks"},
      {"notes only", "# nothing here\n\n", "no stocks in the table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stocktable::Table table = stocktable::Parse(c.source);
    ASSERT_FALSE(table.errors.empty());
    EXPECT_EQ(table.errors.front(), c.error);
  }
}

// --- The build's tool and the set-up script ----------------------------------------

bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

TEST(MakestocksProgram, TurnsTheSourceIntoStocksDatOrLeavesItAlone) {
  const std::string tool = MAKESTOCKS_BIN;
  ASSERT_TRUE(Executable(tool)) << tool << " is not built";
  TempDir dir;

  ProgramRun good = RunProgram({tool, std::string(SOURCE_DIR) + "/data/stocks.txt", "stocks.dat"}, dir.path());
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.output(), "");
  EXPECT_EQ(dir.Read("stocks.dat"), stocktable::Encode(stocktable::Parse(Shipped("data/stocks.txt")).stocks));

  dir.Write("bad.txt", "ACME Auto 10\nACME Energy 12\n");
  ProgramRun bad = RunProgram({tool, "bad.txt", "stocks.dat"}, dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.output(), "bad.txt: line 2: abbreviation \"ACME\" is used twice\n");
  EXPECT_EQ(dir.Read("stocks.dat"), stocktable::Encode(stocktable::Parse(Shipped("data/stocks.txt")).stocks));
  EXPECT_FALSE(dir.Exists("stocks.dat.new"));

  EXPECT_EQ(RunProgram({tool}, dir.path()).status, 2);
}

TEST(DoorFolder, SetupMakesAReadyFolderAndKeepsTheSysopsFiles) {
  const std::string build = BuildDir();
  ASSERT_TRUE(Executable(build + "/varnex") && Executable(build + "/rankgen") && !ReadFile(build + "/stocks.dat").empty())
      << "the programs and stocks.dat are not built";
  const std::string setup = std::string(SOURCE_DIR) + "/tools/varnex-setup";
  TempDir dir;
  const std::string folder = dir.File("door");

  ProgramRun first = RunProgram({setup, "--build", build, folder}, dir.path());
  ASSERT_EQ(first.status, 0) << first.output();
  for (const char* program : {"varnex", "rankgen", "run-door.sh"}) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(Executable(folder + "/" + program));
  }
  EXPECT_EQ(ReadFile(folder + "/stocks.dat"), ReadFile(build + "/stocks.dat"));
  for (const char* name : {"stocks.ans", "instruct.asc", "config.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(folder + "/" + name), Shipped(std::string("data/") + name));
  }
  for (const char* sample : {"door32.cfg", "doorsys.cfg", "dorinfo.cfg", "callinfo.cfg", "sfdoors.cfg",
                             "userinfo.cfg", "tribbs.cfg", "gtuser.cfg", "pcboard.cfg", "users.cfg"}) {
    SCOPED_TRACE(sample);
    EXPECT_EQ(ReadFile(folder + "/samples/" + sample), Shipped(std::string("samples/") + sample));
  }
  EXPECT_FALSE(std::filesystem::exists(folder + "/stocks.txt"));
  // One door configuration file for each of the two drop files a Linux BBS writes.
  EXPECT_EQ(ReadFile(folder + "/door.cfg"), Shipped("samples/doorsys.cfg"));
  EXPECT_EQ(ReadFile(folder + "/door32.cfg"), Shipped("samples/door32.cfg"));
  EXPECT_NE(first.out.find("run-door.sh " + folder + "/door32.cfg NODE"), std::string::npos) << first.out;

  // A folder in use: the sysop's settings and players stay; the empty
  // stocks.dat that a game leaves when it finds none is replaced; a table
  // under another spelling of the name is the table.
  const std::string settings = "60\r\n5\r\n", players(127, 'P'), door32 = "/sbbs/node%PCBNODE%/door32.sys\n";
  std::ofstream(folder + "/config.dat", std::ios::binary) << settings;
  std::ofstream(folder + "/door32.cfg", std::ios::binary) << door32;
  std::ofstream(folder + "/player.dat", std::ios::binary) << players;
  std::ofstream(folder + "/stocks.dat", std::ios::binary | std::ios::trunc).close();
  ProgramRun again = RunProgram({setup, "--build", build, folder}, dir.path());
  ASSERT_EQ(again.status, 0) << again.output();
  EXPECT_EQ(ReadFile(folder + "/config.dat"), settings);
  EXPECT_EQ(ReadFile(folder + "/door32.cfg"), door32);
  EXPECT_EQ(ReadFile(folder + "/player.dat"), players);
  EXPECT_EQ(ReadFile(folder + "/stocks.dat"), ReadFile(build + "/stocks.dat"));

  const std::string own = std::string(20, 'S');
  std::filesystem::remove(folder + "/stocks.dat");
  std::ofstream(folder + "/STOCKS.DAT", std::ios::binary) << own;
  ASSERT_EQ(RunProgram({setup, "--build", build, folder}, dir.path()).status, 0);
  EXPECT_FALSE(std::filesystem::exists(folder + "/stocks.dat"));
  EXPECT_EQ(ReadFile(folder + "/STOCKS.DAT"), own);
}

// --- The title screen -------------------------------------------------------------

// Draws the picture on the local screen as the title's stream does (the
// window open to all 25 rows) and notes what it did on the way.
class TitleDrawing : public AnsiHandler {
 public:
  explicit TitleDrawing(ScreenModel& screen) : screen_(screen) {}
  void Print(uint8_t ch) override {
    int row = screen_.CursorRow();
    screen_.Print(ch);
    if (screen_.CursorRow() != row) wrapped = true;  // past column 80
  }
  void Control(uint8_t ch) override {
    controls.push_back(ch);
    screen_.Control(ch);
  }
  void Sequence(const AnsiSequence& seq) override {
    if (seq.private_ != 0) oddSequences = true;
    commands.insert(static_cast<char>(seq.final));
    screen_.Sequence(seq);
  }
  bool wrapped = false;
  bool oddSequences = false;
  std::string controls;
  std::set<char> commands;

 private:
  ScreenModel& screen_;
};

TEST(ShippedTitle, FitsBetweenTheGamesTitleBlockAndItsPauseLine) {
  const std::string picture = Shipped("data/stocks.ans");
  ASSERT_FALSE(picture.empty());
  ScreenModel screen;
  screen.SetWindow(1, ScreenModel::kRows);
  const Cell untouched{0, 0};
  for (int r = 1; r <= ScreenModel::kRows; ++r)
    for (int c = 1; c <= ScreenModel::kCols; ++c) screen.Set(r, c, untouched);

  TitleDrawing drawing(screen);
  AnsiParser parser;
  parser.Feed(picture, drawing);
  EXPECT_EQ(parser.state(), AnsiParser::State::kGround);

  // Code page 437 and ANSI placement and colour, nothing else: no control
  // byte, no clearing (it would take the sysop's rows with it).
  EXPECT_EQ(drawing.controls, "");
  EXPECT_FALSE(drawing.oddSequences);
  EXPECT_EQ(drawing.commands, (std::set<char>{'H', 'm'}));
  EXPECT_FALSE(drawing.wrapped);
  EXPECT_EQ(picture.substr(picture.size() - 4), "\x1b[0m");

  // Rows 1-4 take the game's title block, row 23 its Press ENTER line,
  // rows 24-25 are the sysop's; the picture leaves them all alone and
  // leaves the cursor where the title block begins.
  std::vector<int> touchedFreeRows;  // cells changed on the rows that must stay free
  int drawn = 0;
  for (int r = 1; r <= ScreenModel::kRows; ++r) {
    const bool free = r <= 4 || r >= 23;
    int touched = 0;
    for (int c = 1; c <= ScreenModel::kCols; ++c) {
      if (screen.At(r, c) == untouched) continue;
      ++touched;
      if (screen.At(r, c).ch != ' ') ++drawn;
    }
    if (free) touchedFreeRows.push_back(touched);
  }
  EXPECT_EQ(touchedFreeRows, (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));  // rows 1-4 and 23-25
  EXPECT_GT(drawn, 500);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorCol(), 1);
}

// --- The instructions -------------------------------------------------------------

constexpr std::string_view kClearFirst = "\x1b[0;1;37;40m\x1b[2J";

TEST(ShippedInstructions, PlainLinesThatPageCleanly) {
  const std::string text = Shipped("data/instruct.asc");
  ASSERT_EQ(text.substr(0, kClearFirst.size()), kClearFirst);
  const std::string body = text.substr(kClearFirst.size());

  // CR LF lines of printable ASCII; the one escape is the clear before the
  // first page, which the door shows over the market screen.
  for (size_t i = 0; i < body.size(); ++i) {
    auto b = static_cast<unsigned char>(body[i]);
    if (b == '\r') {
      ASSERT_TRUE(i + 1 < body.size() && body[i + 1] == '\n') << "bare CR at byte " << i;
      ++i;
    } else {
      ASSERT_TRUE(b >= 32 && b <= 126) << "byte " << static_cast<int>(b) << " at " << i;
    }
  }
  ASSERT_EQ(body.substr(body.size() - 2), "\r\n");
  const std::vector<std::string> lines = SplitLines(body);
  for (size_t n = 0; n < lines.size(); ++n) {
    SCOPED_TRACE("line " + std::to_string(n + 1));
    EXPECT_LE(lines[n].size(), 79u);
    EXPECT_EQ(lines[n], TrimRight(lines[n]));
  }
  // The door pauses after every 21 lines; a last page of its own would be
  // an empty screen with a pause.
  EXPECT_NE(lines.size() % 21, 0u);

  // Every command key of the prompt is explained.
  for (const char* key : {" B  ", " S  ", " D  ", " W  ", " X  ", " T  ", " A  ", " ?  ", " I  ", " Q  "}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(key, 0) == 0; }));
  }
}

// --- Settings and samples ------------------------------------------------------------

TEST(ShippedSettings, ThirtySecondsAndThreeRounds) {
  const std::string settings = Shipped("data/config.dat");
  EXPECT_EQ(settings, "30\r\n3\r\n");
  std::vector<std::string> lines = SplitLines(settings);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(RoundToInt32(TextValue(lines[0])), 30);
  EXPECT_EQ(RoundToInt32(TextValue(lines[1])), 3);
}

TEST(ShippedSamples, OneDoorConfigurationPerDropFileType) {
  struct Case {
    const char* file;
    const char* dropFile;  // the end of line 1 that picks the reader
    size_t lines;
  };
  const Case cases[] = {
      {"door32.cfg", "DOOR32.SYS", 4},   {"doorsys.cfg", "/DOOR.SYS", 4},  {"dorinfo.cfg", "DORINFO1.DEF", 4},
      {"callinfo.cfg", "CALLINFO.BBS", 4}, {"sfdoors.cfg", "SFDOORS.DAT", 4}, {"userinfo.cfg", "USERINFO.DAT", 4},
      {"tribbs.cfg", "TRIBBS.SYS", 4},   {"gtuser.cfg", "GTUSER.BBS", 6},  {"pcboard.cfg", "PCBOARD.SYS", 4},
      {"users.cfg", "/USERS.SYS", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> lines = SplitLines(Shipped(std::string("samples/") + c.file));
    ASSERT_EQ(lines.size(), c.lines);
    const std::string drop = lines[0], tail = c.dropFile;
    EXPECT_EQ(drop.substr(drop.size() - std::min(drop.size(), tail.size())), tail);
    for (const std::string& line : lines) EXPECT_FALSE(Trim(line).empty());
  }
}

}  // namespace
}  // namespace vx

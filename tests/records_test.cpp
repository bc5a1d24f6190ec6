/*
 * Pins down the bytes and numbers beneath the game: fixed-size records turned into little-endian
 * byte strings and back, record files, file names matched in any case, and the number, line, word,
 * day, clock and random helpers. A layout test fills a record, compares Encode() with bytes
 * spelled out by hand, then expects Decode() to give an equal record. The tests that touch the
 * disk each make their own TempDir, so they share no state and can run in any order. Table-driven
 * tests name the failing entry through SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "game/recordfile.h"
#include "game/records.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/numbers.h"
#include "platform/random.h"
#include "support/fakes.h"

namespace vx {
namespace {

// The high nibble comes first, so byte 0xf4 gives "f4". Reading the bytes as unsigned char
// matters: a negative char would index before the start of digits.
std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(RecordLayout, StockRecordBytes) {
  StockRecord s;
  s.Abbreviation = FixedText("AUTOX", 6);
  s.Kind = 1;
  s.PercentChange = FixedText("+12", 4);
  s.Low = 10;
  s.High = 300;
  s.Last = -2;
  s.Current = 0x1234;
  std::string bytes = s.Encode();
  ASSERT_EQ(bytes.size(), StockRecord::kSize);
  // The explicit length 20 is needed because the literal holds a NUL at its eighth byte, where a
  // plain C string would end. Each number is low byte first: 300 is 0x012c, so 2c 01, and -2 is fe
  // ff in two's complement.
  EXPECT_EQ(bytes, std::string("AUTOX \x01\x00+12 \x0a\x00\x2c\x01\xfe\xff\x34\x12", 20));
  EXPECT_EQ(StockRecord::Decode(bytes), s);
}

TEST(RecordLayout, PlayerRecordBytes) {
  PlayerRecord p = NewCaller("Jane Trader", 2451545);
  p.Shares[0] = 1;
  p.Shares[16] = -1;
  p.MoneyOnHand = 0x01020304;
  std::string bytes = p.Encode();
  ASSERT_EQ(bytes.size(), PlayerRecord::kSize);
  // The name is 11 letters and 19 blanks, 30 bytes; the text field after it is "0" and 14 blanks,
  // 15 bytes. With the numbers below (4 + 4 + 68 + 2 + 4) the record comes to 127 bytes.
  std::string expected = "Jane Trader" + std::string(19, ' ') + "0" + std::string(14, ' ');
  expected += std::string("\x04\x03\x02\x01", 4);   // MoneyOnHand
  expected += std::string("\xf4\x01\x00\x00", 4);   // MoneyInBank 500
  expected += std::string("\x01\x00\x00\x00", 4);   // Shares 1
  expected += std::string(60, '\0');                // Shares 2-16
  expected += std::string("\xff\xff\xff\xff", 4);   // Shares 17
  expected += std::string("\x01\x00", 2);           // RoundsPlayed
  expected += std::string("\x59\x68\x25\x00", 4);   // LastPlayDay 2451545
  EXPECT_EQ(Hex(bytes), Hex(expected));
  EXPECT_EQ(PlayerRecord::Decode(bytes), p);
}

TEST(RecordLayout, TradeRecordBytes) {
  TradeRecord t;
  t.StockNumber = 3;
  t.Abbreviation = FixedText("DELETE", 6);
  t.SellerRecord = 4;
  t.AskingPrice = 500;
  t.BlockShares = 40;
  t.ExpiryDay = 2451547;
  std::string bytes = t.Encode();
  // The literal is split around DELETE because a hex escape takes in every hex digit that follows:
  // joined up, \x00 would swallow the D and E.
  EXPECT_EQ(Hex(bytes), Hex(std::string("\x03\x00" "DELETE" "\x04\x00\xf4\x01\x00\x00\x28\x00\x5b\x68\x25\x00", 20)));
  EXPECT_EQ(TradeRecord::Decode(bytes), t);
  // A trade counts as closed by its abbreviation alone, in either case, but the whole word must be
  // there: "DEL" padded to six is still open.
  EXPECT_TRUE(t.Closed());
  t.Abbreviation = FixedText("delete", 6);
  EXPECT_TRUE(t.Closed());
  t.Abbreviation = FixedText("DEL", 6);
  EXPECT_FALSE(t.Closed());
}

TEST(RecordLayout, TextFieldsCutAndPad) {
  PlayerRecord p;
  p.SetName("A Name That Is Thirty-Five Chars!!!");
  EXPECT_EQ(p.Name, "A Name That Is Thirty-Five Cha");
  p.SetName("Bo");
  EXPECT_EQ(p.Name, "Bo" + std::string(28, ' '));
}

TEST(RecordLayout, NetWorthTexts) {
  // Text without a leading number is worth 0, and a number too large for 32 bits stops at
  // INT32_MAX instead of wrapping round.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{" 1500", 1500}, {"1500", 1500}, {"", 0}, {"-20", -20}, {"abc", 0}, {" 99999999999", INT32_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PlayerRecord p;
    p.SetNetWorth(c.text);
    EXPECT_EQ(p.NetWorthValue(), c.value);
  }
}

TEST(RecordFiles, CountRoundsHalfToEven) {
  EXPECT_EQ(RecordCount(30, 20), 2);   // 1.5
  EXPECT_EQ(RecordCount(10, 20), 0);   // 0.5
  EXPECT_EQ(RecordCount(50, 20), 2);   // 2.5
  EXPECT_EQ(RecordCount(70, 20), 4);   // 3.5
  EXPECT_EQ(RecordCount(-1, 20), 0);   // missing
  EXPECT_EQ(RecordCount(254, 127), 2);
}

TEST(RecordFiles, OpenCreatesReadWriteAppend) {
  test::TempDir dir;
  auto files = MakePosixFileSystem(dir.path());
  StockFile stocks(*files, "stocks.dat");
  EXPECT_TRUE(dir.Exists("stocks.dat"));
  EXPECT_EQ(stocks.Count(), 0);
  EXPECT_FALSE(stocks.Read(1).has_value());
  StockRecord s;
  s.Current = 40;
  stocks.Write(1, s);
  s.Current = 41;
  stocks.Write(2, s);
  EXPECT_EQ(stocks.Count(), 2);
  EXPECT_EQ(stocks.Read(2)->Current, 41);
  // Records are numbered from 1. Zero and negative numbers throw, whereas a number past the end,
  // like Read(1) on the empty file above, just gives no value.
  EXPECT_THROW(stocks.Read(0), RunTimeError);
  try {
    stocks.Write(-1, s);
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code, kBadRecordNumber);
  }
  // A cut last record reads with zeros where bytes are missing.
  dir.Write("trade.dat", std::string(30, 'x'));
  // 30 bytes are 1.5 records of 20, which rounds to 2. The second has only its first 10 bytes, and
  // ExpiryDay sits in bytes 16-19 of a record, so it reads as 0.
  TradeFile trades(*files, "TRADE.DAT");
  EXPECT_EQ(trades.Count(), 2);
  auto second = trades.Read(2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ExpiryDay, 0);
}

TEST(FileNames, MatchedWithoutRegardToCase) {
  test::TempDir dir;
  auto files = MakePosixFileSystem(dir.path());
  dir.Write("PLAYER.DAT", "x");
  EXPECT_TRUE(files->Exists("player.dat"));
  EXPECT_EQ(files->PathOf("player.dat"), dir.File("PLAYER.DAT"));
  // The exact spelling first, else the first match in byte order.
  dir.Write("Player.dat", "y");
  // Neither file is spelled "player.dat" yet, so byte order decides: in the second letter 'L'
  // (0x4c) sorts before 'l' (0x6c).
  EXPECT_EQ(files->PathOf("player.dat"), dir.File("PLAYER.DAT"));
  dir.Write("player.dat", "z");
  EXPECT_EQ(files->PathOf("player.dat"), dir.File("player.dat"));
  // A new file gets the spelling it was asked for.
  files->Append("New.Txt", "a");
  EXPECT_TRUE(dir.Exists("New.Txt"));
  // Remove and rename act on the spelling that exists.
  dir.Write("FAME.ASC", "f");
  files->Remove("fame.asc");
  EXPECT_FALSE(dir.Exists("FAME.ASC"));
  // Removing a file that does not exist is no error; a throw here would fail the test.
  files->Remove("never-was.dat");
}

TEST(FileNames, EveryPathComponent) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.File("Node1"));
  dir.Write("Node1/DOOR.SYS", "x");
  auto files = MakePosixFileSystem();
  // Directories are matched like file names: NODE1 finds Node1, and the path returned carries the
  // spelling on disk throughout.
  EXPECT_EQ(files->PathOf(dir.path() + "/NODE1/door.sys"), dir.File("Node1/DOOR.SYS"));
}

TEST(FileSeam, ReplaceWholeLeavesNoScratch) {
  test::TempDir dir;
  auto files = MakePosixFileSystem(dir.path());
  dir.Write("TRADE.DAT", "old");
  files->ReplaceWhole("trade.dat", "new");
  EXPECT_EQ(dir.Read("TRADE.DAT"), "new");
  EXPECT_FALSE(dir.Exists("trade.dat"));
  // One entry left in the folder shows both that no scratch file stayed behind and that the old
  // spelling was reused instead of a second file being made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FileSeam, ErrorNumbers) {
  test::TempDir dir;
  auto files = MakePosixFileSystem(dir.path());
  try {
    files->ReadAll("config.dat");
    FAIL();
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code, kFileNotFound);
  }
  EXPECT_EQ(ErrorCodeFromErrno(ENOSPC), kDiskFull);
  EXPECT_EQ(ErrorCodeFromErrno(EACCES), kPermissionDenied);
  EXPECT_EQ(ErrorCodeFromErrno(ENOTDIR), kPathNotFound);
  EXPECT_EQ(ErrorCodeFromErrno(EIO), kDeviceIoError);
}

TEST(Numbers, TextAndValue) {
  // The first place is kept for the sign: a blank for zero and positive numbers, a minus for
  // negative ones.
  EXPECT_EQ(NumberText(1000), " 1000");
  EXPECT_EQ(NumberText(0), " 0");
  EXPECT_EQ(NumberText(-5), "-5");
  // TextValue skips leading blanks, reads as much as forms a number and ignores the rest, so
  // "1:30" is 1. With no number at the front the result is 0.
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"  12.5abc", 12.5}, {"1:30", 1}, {"abc", 0}, {"-3", -3}, {"+7", 7}, {".5", 0.5}, {"", 0},
               {"1000.4", 1000.4}, {"-1", -1},
               // No exponent: the number ends where the letter begins.
               {"2e3", 2}, {"2e1", 2}, {" 1e5", 1}, {"9e99", 9}, {"1E1", 1}, {"2d3", 2}, {"1.5e2", 1.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(TextValue(c.text), c.value);
  }
}

TEST(Numbers, RoundingHalfToEvenAndSaturating) {
  EXPECT_EQ(RoundToInt32(0.5), 0);
  EXPECT_EQ(RoundToInt32(1.5), 2);
  EXPECT_EQ(RoundToInt32(2.5), 2);
  EXPECT_EQ(RoundToInt32(-1.5), -2);
  EXPECT_EQ(RoundToInt32(257.5), 258);
  EXPECT_EQ(RoundToInt32(1e30), INT32_MAX);
  EXPECT_EQ(RoundToInt32(-1e30), INT32_MIN);
  // Twenty nines pass through a double first and only then saturate, so oversized text cannot wrap
  // to a negative amount.
  EXPECT_EQ(RoundToInt32(TextValue("99999999999999999999")), INT32_MAX);
  EXPECT_EQ(RoundToInt16(40000), INT16_MAX);
  EXPECT_EQ(ClampToInt32(int64_t{1} << 40), INT32_MAX);
}

TEST(Numbers, LinesWithAnyLineEnd) {
  // CR LF counts as one line end, not two. A line end at the close of the text adds no empty last
  // line, but an empty line in the middle is kept.
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("30\r\n3\r\n"), (std::vector<std::string>{"30", "3"}));
  EXPECT_EQ(SplitLines("x\n\ny"), (std::vector<std::string>{"x", "", "y"}));
  EXPECT_TRUE(SplitLines("").empty());
}

TEST(Numbers, WordsBetweenBlanksInAnyCase) {
  // Only blanks separate words: a slash, a dot or a tab belongs to the word beside it, so
  // "LOCAL\t" does not match.
  struct Case {
    const char* line;
    bool local;
  } cases[] = {{"LOCAL", true},        {"door.cfg local", true}, {"  LoCaL  /FD", true}, {"LOCALS", false},
               {"door.local", false},  {"/LOCAL", false},        {"", false},            {"LOCAL\t", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(HasWord(c.line, "local"), c.local);
  }
}

TEST(DayNumbers, JulianDayOfTheLocalDate) {
  struct Case {
    int y, m, d;
    double jdn;
  } cases[] = {{2000, 1, 1, 2451545}, {1996, 3, 15, 2450158}, {2000, 2, 29, 2451604},
               {2000, 3, 1, 2451605}, {1999, 12, 31, 2451544}, {1980, 1, 1, 2444240}, {2099, 12, 31, 2488069}};
  for (const auto& c : cases) {
    // Packs the date into one readable number for the trace: 2000-02-29 shows as 20000229.
    SCOPED_TRACE(c.y * 10000 + c.m * 100 + c.d);
    EXPECT_EQ(DayNumber(LocalTime{c.y, c.m, c.d}), c.jdn);
  }
}

TEST(VirtualClockTest, WaitStopsAtEachWholeSecond) {
  VirtualClock clock({2026, 6, 15, 23, 59, 58, 500});
  // From 58.500 the wait asks for 5000 ms but returns after 500, at 59.000. The next one stops at
  // midnight and turns the day to 16. The last asks for 300 ms, ends before a second is reached
  // and so runs in full.
  clock.Wait(clock.Millis() + 5000, {});
  EXPECT_EQ(clock.Now().second, 59);
  EXPECT_EQ(clock.Now().millisecond, 0);
  clock.Wait(clock.Millis() + 5000, {});
  EXPECT_EQ(clock.Now().hour, 0);
  EXPECT_EQ(clock.Now().day, 16);
  clock.Wait(clock.Millis() + 300, {});
  EXPECT_EQ(clock.Now().millisecond, 300);
}

TEST(RandomTest, ReseedMixesInsteadOfResetting) {
  auto a = MakeSeededRandom(7);
  a->Reseed(1000);
  double first = a->Uniform();
  a->Reseed(1000);  // the same second again
  // Equal draws would mean that Reseed had restarted the sequence, so that two reseeds within one
  // second repeat the same numbers.
  EXPECT_NE(a->Uniform(), first);
  ScriptedRandom s;
  s.QueueDraw(5, 6);
  EXPECT_EQ(s.Draw(6), 5);
  // Draw(20) gives 0 to 19; the upper bound itself must not come up.
  for (int i = 0; i < 1000; ++i) {
    int k = a->Draw(20);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 20);
  }
}

}  // namespace
}  // namespace vx

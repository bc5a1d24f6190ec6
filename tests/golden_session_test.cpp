// One whole scripted session, byte for byte: everything the caller is sent,
// from the ANSI query to the goodbye, against a recording kept beside the
// tests. Any change to what a caller sees shows up here first.
//
// To re-record after an intended change of output:
//   VARNEX_RECORD_GOLDEN=1 build/tests/varnex_tests --gtest_filter='GoldenSession.*'
// and review the difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/session_rig.h"

namespace vx::test {
namespace {

std::string GoldenFile(const std::string& output) {
  return std::string(SOURCE_DIR) + "/tests/golden/" + (output == "full" ? "session.bytes" : "session-lean.bytes");
}

std::string ReadGolden(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes from `at` on, escaped so that a failure message shows them.
std::string Shown(const std::string& bytes, size_t at, size_t count) {
  std::string out;
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = at; i < bytes.size() && i < at + count; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Where the bytes first differ from the recording, and what is there.
::testing::AssertionResult SameBytes(const std::string& sent, const std::string& golden) {
  if (sent == golden) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < sent.size() && at < golden.size() && sent[at] == golden[at]) ++at;
  const size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure() << "the bytes differ first at offset " << at << " (sent " << sent.size()
                                       << " bytes, recorded " << golden.size() << ")\n  before: "
                                       << Shown(golden, from, at - from) << "\n  sent:     "
                                       << Shown(sent, at, 60) << "\n  recorded: " << Shown(golden, at, 60);
}

// A returning caller's day: the high-score bulletin, prompts left to time
// out, a purchase and a sale, an offer on the trade board bought back, the
// help box, the status screens, then the rest of the day left to run out
// until the market closes and the caller declines another round.
const std::vector<Step> kScript = {
    {"\x1b[6n", "\x1b[1;1R"},
    {"to Continue", "\r"},
    {"High Scores", "y"},
    {"to Continue", "\r"},
    // Nothing typed at 8:00 and 8:30: the market clock moves on twice.
    {"9:00", "b"},
    {"to Buy From Above List : ", "1\r"},
    {"How Many Shares", "10\r"},
    {"For HELP : ", "s"},
    {"to SELL From Above List : ", "1\r"},
    {"Shares To Sell : ", "4\r"},
    {"For HELP : ", "d"},
    {" Money ", "100\r"},
    {"For HELP : ", "t"},
    {"For TRADE SELL From Above List : ", "1\r"},
    {"Shares To Trade : ", "3\r"},
    {"BLOCK of stock : ", "50\r"},
    {"up for Trade Sell : ", "5\r"},
    {"For HELP : ", "a"},
    {"uit", "b"},
    {"to Continue", "\r"},
    {"to Continue", "\r"},
    {"For HELP : ", "?"},
    {"to Continue", "\r"},
    {"For HELP : ", "x"},
    {"Money in Bank", "\r"},
    {"Stock Status...", "\r"},
    {"to Continue", "\r"},
    {"For HELP : ", "z"},
    {"Another Round", "n"},
    {"to Continue", "\r"},
};

// Full output, and lean output (what a slow line gets) typed as the full
// session was, each against its recording.
TEST(GoldenSession, TheCallerIsSentExactlyTheRecordedBytes) {
  const bool record = std::getenv("VARNEX_RECORD_GOLDEN") != nullptr;
  std::vector<FakeLink::Arrival> typed;
  for (const std::string output : {"full", "lean"}) {
    SCOPED_TRACE(output);
    SessionRig rig;
    // The sysop names the caller's set: the recording has no character-set probe.
    rig.env.values["PORTICO_CHARSET"] = "cp437";
    rig.env.values["PORTICO_OUTPUT"] = output;
    if (typed.empty())
      rig.Answer(kScript, kScript.size());
    else
      rig.link.TypeAgain(typed);
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_TRUE(rig.link.scriptDone());
    typed = rig.link.arrivals;
    const std::string file = GoldenFile(output);
    if (record) {
      std::ofstream(file, std::ios::binary) << rig.link.sent;
      continue;
    }
    const std::string golden = ReadGolden(file);
    ASSERT_FALSE(golden.empty()) << file;
    EXPECT_TRUE(SameBytes(rig.link.sent, golden));
  }
  if (record) GTEST_SKIP() << "recorded both";
}

}  // namespace
}  // namespace vx::test

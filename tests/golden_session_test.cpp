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

const std::string kGoldenFile = std::string(SOURCE_DIR) + "/tests/golden/session.bytes";

std::string ReadGolden() {
  std::ifstream in(kGoldenFile, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

TEST(GoldenSession, TheCallerIsSentExactlyTheRecordedBytes) {
  SessionRig rig;
  // The sysop names the caller's set: the recording has no character-set probe.
  rig.env.values["PORTICO_CHARSET"] = "cp437";
  rig.Answer(kScript, kScript.size());
  EXPECT_EQ(rig.Run(), 0);
  EXPECT_TRUE(rig.link.scriptDone());
  if (std::getenv("VARNEX_RECORD_GOLDEN")) {
    std::ofstream(kGoldenFile, std::ios::binary) << rig.link.sent;
    GTEST_SKIP() << "recorded " << kGoldenFile;
  }
  std::string golden = ReadGolden();
  ASSERT_FALSE(golden.empty()) << kGoldenFile;
  EXPECT_EQ(rig.link.sent, golden);
}

}  // namespace
}  // namespace vx::test

// The league between boards without a mailer: addresses and the outbound's
// names, league.cfg, the league file's bytes, what a board takes and what
// it refuses (into bad/, the state unchanged), the flow files under the busy
// flag, and league.blt / league.html.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "game/league/address.h"
#include "game/league/bulletin.h"
#include "game/league/command.h"
#include "game/league/ledger.h"
#include "game/league/outbound.h"
#include "game/league/settings.h"
#include "game/league/wire.h"
#include "platform/folders.h"
#include "platform/numbers.h"
#include "support/fakes.h"

namespace vx::test {
namespace {

using namespace vx::league;

// For literals known to parse: the optional is dereferenced without a look, so a text that
// ParseAddress refuses must not be passed here.
Address A(const char* text) { return *ParseAddress(text); }

// Pins the ranges: a zone runs from 1 to 32767, while net, node and point run from 0 to 65535. A
// point left out reads as 0, and a domain after @ is accepted but not kept, though an empty one is
// refused.
TEST(LeagueAddress, ParsesAndNamesTheOutbound) {
  struct Case {
    const char* text;
    bool good;
    // Compared for good texts alone; the refused rows leave it empty.
    Address want;
  } cases[] = {
      {"21:1/100", true, {21, 1, 100, 0}},
      {"2:5020/1042.7", true, {2, 5020, 1042, 7}},
      {"1:0/0@fidonet", true, {1, 0, 0, 0}},
      {"32767:65535/65535.65535", true, {32767, 65535, 65535, 65535}},
      {"0:1/1", false, {}},
      {"32768:1/1", false, {}},
      {"1:65536/1", false, {}},
      {"1:1", false, {}},
      {"1:1/", false, {}},
      {"1:1/1.", false, {}},
      {"1:1/1x", false, {}},
      {"1:-1/1", false, {}},
      {"", false, {}},
      {"1:1/1@", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = ParseAddress(c.text);
    ASSERT_EQ(a.has_value(), c.good);
    if (c.good) {
      EXPECT_EQ(*a, c.want);
    }
  }
  EXPECT_EQ(AddressText(A("2:5020/1042.7")), "2:5020/1042.7");
  // Own zone 21 is also the destination's, so the folder gets no suffix and just loses its
  // trailing slash. The stem is net and node as four hex digits each: 1 gives 0001 and 100 gives
  // 0064.
  auto same = OutboundFor("/ftn/out/", 21, A("21:1/100"));
  EXPECT_EQ(same.folder, "/ftn/out");
  EXPECT_EQ(same.stem, "00010064");
  // Zone 2 is foreign here, so the folder gains its zone as three hex digits, .002. Net 5020 is
  // 139c and node 1042 is 0412; point 7 moves into a .pnt folder below, and the stem becomes the
  // point number alone.
  auto other = OutboundFor("/ftn/out", 21, A("2:5020/1042.7"));
  EXPECT_EQ(other.folder, "/ftn/out.002/139c0412.pnt");
  EXPECT_EQ(other.stem, "00000007");
}

// 64 hex digits each. B is upper case on purpose, so that reading it and writing it back shows
// whether the case of a key is folded.
const std::string kKeyA(64, 'a'), kKeyB(64, 'B');

// The text mixes CRLF, a bare LF and a bare CR as line ends, keywords in several cases, and
// comments both on a line of their own and after a value.
TEST(LeagueSettings, ReadsAnyLineEndCommentsAndCase) {
  const std::string text =
      "; the league\r\nLEAGUE 7  Tri-Board League \r\naddress 21:1/101\nCoordinator 21:1/100 ; hub\r"
      "Outbound /ftn/out\nInbound /ftn/in\nmember 21:1/100 " +
      kKeyA +
      " Hub Board\n"
      "Member 21:1/101 " +
      kKeyB + "  Alpha  BBS\n";
  auto parsed = ParseSettings(text);
  // The message after << is evaluated only when the assertion fails, which is when the variant
  // holds a SettingsError to read.
  ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << std::get<SettingsError>(parsed).reason;
  const Settings& s = std::get<Settings>(parsed);
  EXPECT_EQ(s.league, 7);
  EXPECT_EQ(s.leagueName, "Tri-Board League");
  EXPECT_EQ(s.address, A("21:1/101"));
  EXPECT_EQ(s.coordinator, A("21:1/100"));
  EXPECT_FALSE(s.IsCoordinator());
  EXPECT_EQ(s.outbound, "/ftn/out");
  ASSERT_EQ(s.members.size(), 2u);
  // Blanks before the name are dropped, but the two inside it stay as written.
  EXPECT_EQ(s.members[1].name, "Alpha  BBS");
  EXPECT_EQ(KeyText(s.members[1].key), Lower(kKeyB));
}

TEST(LeagueSettings, ABadLineIsNamedWithItsNumber) {
  const std::string good =
      "League 7 L\nAddress 21:1/101\nCoordinator 21:1/100\nOutbound /o\nInbound /i\n"
      "Member 21:1/100 " +
      kKeyA + " Hub\nMember 21:1/101 " + kKeyB + " Alpha\n";
  struct Case {
    std::string extra;
    int line;
    const char* reason;
  } cases[] = {
      {"League 8 Other\n", 8, "League is set twice"},
      {"Colour blue\n", 8, "unknown setting \"Colour\""},
      {"Member 21:1/102 " + kKeyA.substr(1) + " Short\n", 8, "the public key must be 64 hexadecimal digits"},
      {"Member 21:1/102 " + std::string(64, 'g') + " Gee\n", 8, "the public key must be 64 hexadecimal digits"},
      {"Member 21:1/100 " + kKeyA + " Again\n", 8, "21:1/100 is a member twice"},
      {"Member 21:1/102 " + kKeyA + "\n", 8, "the member has no board name"},
      {"Member 21/102 " + kKeyA + " X\n", 8, "\"21/102\" is no address"},
      {"Member 21:1/102 " + kKeyA + " " + std::string(41, 'x') + "\n", 8, "longer than 40"},
      {"Member 21:1/102 " + kKeyA + " Bell\x07" + "\n", 8, "a control character"},
  };
  for (const Case& c : cases) {
    // The bad line comes last, so the seven lines before it must pass for the parser to reach it.
    SCOPED_TRACE(c.extra);
    auto parsed = ParseSettings(good + c.extra);
    ASSERT_TRUE(std::holds_alternative<SettingsError>(parsed));
    EXPECT_EQ(std::get<SettingsError>(parsed).line, c.line);
    EXPECT_NE(std::get<SettingsError>(parsed).reason.find(c.reason), std::string::npos)
        << std::get<SettingsError>(parsed).reason;
  }
  struct Whole {
    std::string text;
    int line;
    const char* reason;
  } wholes[] = {
      {"League 0 L\n", 1, "1 to 65535"},
      {"League 65536 L\n", 1, "1 to 65535"},
      {"League 99999999999999999999 L\n", 1, "1 to 65535"},
      {"League 7\n", 1, "no name"},
      {"Address 21:1\n", 1, "no address"},
      {"Outbound relative/out\n", 1, "from the root"},
      {"League 7 L\nAddress 21:1/101\nCoordinator 21:1/100\nOutbound /o\nInbound /i\n", 0,
       "the coordinator 21:1/100 has no Member line"},
      {"League 7 L\nAddress 21:1/101\nCoordinator 21:1/100\nInbound /i\n", 0, "no Outbound line"},
  };
  for (const Whole& c : wholes) {
    SCOPED_TRACE(c.text);
    auto parsed = ParseSettings(c.text);
    ASSERT_TRUE(std::holds_alternative<SettingsError>(parsed));
    EXPECT_EQ(std::get<SettingsError>(parsed).line, c.line);
    EXPECT_NE(std::get<SettingsError>(parsed).reason.find(c.reason), std::string::npos)
        << std::get<SettingsError>(parsed).reason;
  }
}

// Three boards with their keys; the hub coordinates.
struct Boards {
  // Fresh keys for each fixture. The stranger has a valid key pair but no entry in members, so its
  // files are well signed and still come from outside the league.
  KeyPair hub = MakeKeyPair(), alpha = MakeKeyPair(), beta = MakeKeyPair(), stranger = MakeKeyPair();
  // Must stay below the key pairs: members initialise in the order of declaration, and this list
  // copies their public keys.
  std::vector<Member> members{{A("21:1/100"), hub.publicKey, "Hub Board"},
                              {A("21:1/101"), alpha.publicKey, "Alpha BBS"},
                              {A("21:1/102"), beta.publicKey, "Beta Station"}};
  // The settings as one board sees them, built without league.cfg. Boards differ in their address
  // alone; league, coordinator and member list are shared.
  Settings For(const char* address) const {
    Settings s;
    s.league = 7;
    s.leagueName = "Tri-Board";
    s.address = A(address);
    s.coordinator = A("21:1/100");
    s.outbound = "/o";
    s.inbound = "/i";
    s.members = members;
    return s;
  }
  // Standings addressed to the coordinator with a fixed time stamp, so their bytes can be
  // predicted. Nothing is signed here: a test may change the header first, and the key it then
  // gives EncodeFile decides whose signature the file bears.
  static LeagueFile StandingsFile(const char* from, uint64_t sequence, std::vector<Trader> traders) {
    LeagueFile f;
    f.header = {Kind::kStandings, 7, A(from), A("21:1/100"), sequence, 1'800'000'000};
    f.standings.traders = std::move(traders);
    return f;
  }
  // The counterpart sent by the coordinator: the league's table for one addressee, likewise
  // unsigned until EncodeFile.
  LeagueFile LeagueFileFor(const char* to, uint64_t sequence, LeagueTable table) const {
    LeagueFile f;
    f.header = {Kind::kLeague, 7, A("21:1/100"), A(to), sequence, 1'800'000'000};
    f.table = std::move(table);
    return f;
  }
};

TEST(LeagueWire, AFileRoundTripsAndItsHeaderIsLaidOutByte_for_byte) {
  Boards boards;
  // Eight different bytes in the sequence expose any mistake in byte order, and the negative score
  // checks that the sign survives.
  LeagueFile f = Boards::StandingsFile("21:1/101", 0x0102030405060708ull, {{"Albert", 1500}, {"Neg", -20}});
  f.standings.gameNumber = 2;
  f.standings.hallOfFame = {"Old Winner"};
  const std::string bytes = EncodeFile(f, boards.alpha.secretKey);
  // The length is given because the literal holds zero bytes and would otherwise end at the first.
  // Numbers are little-endian: league 7 is 07 00, and an address is zone, net, node and point in
  // two bytes each, so 21:1/101 is 15 00 01 00 65 00 00 00. The sequence and the time 1800000000
  // (6b49d200) take eight bytes each.
  const std::string header(
      "VXL1\x01\x00\x07\x00"
      "\x15\x00\x01\x00\x65\x00\x00\x00"
      "\x15\x00\x01\x00\x64\x00\x00\x00"
      "\x08\x07\x06\x05\x04\x03\x02\x01"
      "\x00\xd2\x49\x6b\x00\x00\x00\x00",
      40);
  EXPECT_EQ(bytes.substr(0, 40), header);
  // Game number in four bytes, trader count in two, then for each trader a length byte, the name
  // and an eight-byte score: 1500 is 05dc, and -20 is two's complement. The hall of fame follows
  // with its own count. That is 6 + 15 + 12 + 13 = 46 bytes. "\x06" stands apart from "Albert"
  // because a hex escape would swallow the A.
  const std::string body(
      "\x02\x00\x00\x00\x02\x00"
      "\x06"
      "Albert"
      "\xdc\x05\x00\x00\x00\x00\x00\x00"
      "\x03"
      "Neg"
      "\xec\xff\xff\xff\xff\xff\xff\xff"
      "\x01\x00\x0a"
      "Old Winner",
      46);
  // The body's length, 46 or 2e, stands in four bytes between the 40-byte header and the body,
  // which therefore starts at offset 44.
  EXPECT_EQ(bytes.substr(40, 4), std::string("\x2e\x00\x00\x00", 4));
  EXPECT_EQ(bytes.substr(44, body.size()), body);
  // Whatever the body holds, the signature adds 64 bytes at the end: here 44 + 46 + 64 = 154.
  EXPECT_EQ(bytes.size(), 44 + body.size() + 64);
  std::string why;
  auto parsed = ParseFile(bytes, &why);
  ASSERT_TRUE(parsed) << why;
  EXPECT_EQ(parsed->file.header, f.header);
  EXPECT_EQ(parsed->file.standings, f.standings);
  // Parsing hands back the signed bytes and the signature; checking them against a key is a step
  // of its own.
  EXPECT_TRUE(Verifies(parsed->signedBytes, parsed->signature, boards.alpha.publicKey));

  // The board's own saved state takes the same trip. Its fields get distinct values, so two of
  // them swapped in the encoding would show.
  State state;
  state.lastWritten = 9;
  state.membersFrom = 4;
  state.taken = {{A("21:1/100"), 4}};
  state.table.members = boards.members;
  state.table.boards = {{A("21:1/101"), 3, 77, f.standings}};
  auto back = ParseState(EncodeState(state), &why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(*back, state);
}

TEST(LeagueWire, CountsAreCheckedAgainstTheBytesLeft) {
  Boards boards;
  LeagueFile f = Boards::StandingsFile("21:1/101", 5, {{"A", 1}});
  std::string bytes = EncodeFile(f, boards.alpha.secretKey);
  // The body starts at 44 and opens with the four-byte game number, so the trader count sits at 48
  // and 49.
  bytes[44 + 4] = '\xff', bytes[44 + 5] = '\xff';  // 65535 traders in a body of a few bytes
  std::string why;
  EXPECT_FALSE(ParseFile(bytes, &why));
  // The edit also spoils the signature, yet the complaint is about the traders: ParseFile judges
  // the structure alone, and a count is not believed beyond the bytes that are there.
  EXPECT_EQ(why, "cut short in its traders");
}

// Calls TakeFile directly with a State in memory, as the coordinator (hub) or as a plain member
// (alpha), with no folders involved.
class LeagueTaking : public ::testing::Test {
 protected:
  Boards boards;
  Settings hub = boards.For("21:1/100"), alpha = boards.For("21:1/101");

  // A file the hub has no reason to refuse except its sequence, the one thing that varies.
  std::string FromAlpha(uint64_t sequence) {
    return EncodeFile(Boards::StandingsFile("21:1/101", sequence, {{"Albert", 1500}}), boards.alpha.secretKey);
  }

  // Refused with this reason, the state as it was.
  void Refused(const Settings& settings, State state, const std::string& bytes, const std::string& reason) {
    // The state came in by value, so TakeFile works on a copy: the comparison below catches a
    // change made before a refusal, and the caller's state goes on unaltered to the next case.
    const State before = state;
    Verdict v = TakeFile(settings, state, bytes);
    EXPECT_EQ(v.outcome, Verdict::Outcome::kRefused);
    EXPECT_NE(v.reason.find(reason), std::string::npos) << "refused for \"" << v.reason << "\", not " << reason;
    EXPECT_EQ(state, before);
  }
};

TEST_F(LeagueTaking, TheCoordinatorTakesAMembersNewerStandings) {
  State state;
  EXPECT_EQ(TakeFile(hub, state, FromAlpha(5)).outcome, Verdict::Outcome::kTaken);
  ASSERT_EQ(state.table.boards.size(), 1u);
  EXPECT_EQ(state.table.boards[0].standings.traders[0].name, "Albert");
  EXPECT_EQ(state.LastTaken(A("21:1/101")), 5u);
  auto newer = Boards::StandingsFile("21:1/101", 6, {{"Alma", 9}});
  EXPECT_EQ(TakeFile(hub, state, EncodeFile(newer, boards.alpha.secretKey)).outcome, Verdict::Outcome::kTaken);
  // Still one entry: newer standings replace those of the same board instead of joining them.
  ASSERT_EQ(state.table.boards.size(), 1u);
  EXPECT_EQ(state.table.boards[0].standings.traders[0].name, "Alma");
  // The same file once more: known, not refused, nothing changes.
  const State before = state;
  // Three outcomes hang on the sequence: above the last taken is new, equal is already known, and
  // below is refused as a replay.
  EXPECT_EQ(TakeFile(hub, state, EncodeFile(newer, boards.alpha.secretKey)).outcome, Verdict::Outcome::kAlreadyTaken);
  EXPECT_EQ(state, before);
}

TEST_F(LeagueTaking, CraftedFilesAreRefusedWithTheirReason) {
  State state;
  // Sets the last taken sequence to 5, so the files numbered 6 below cannot fail for their age.
  ASSERT_EQ(TakeFile(hub, state, FromAlpha(5)).outcome, Verdict::Outcome::kTaken);

  std::string flipped = FromAlpha(6);
  // The name starts at 44 + 4 + 2 + 1 = 51, so offset 53 is the b of Albert, which becomes c. The
  // file still parses, and only the signature can give it away.
  flipped[53] ^= 0x01;  // in the trader's name
  Refused(hub, state, flipped, "its signature does not verify against the key of 21:1/101");

  // The key is looked up by the sender the header claims, so beta's valid signature does not help
  // a file that says it is alpha's.
  auto alphaByBeta = EncodeFile(Boards::StandingsFile("21:1/101", 6, {{"X", 1}}), boards.beta.secretKey);
  Refused(hub, state, alphaByBeta, "its signature does not verify against the key of 21:1/101");

  // Properly signed by alpha: a signature alone does not stop an old file from being sent again,
  // so the sequence has to.
  Refused(hub, state, FromAlpha(4), "sequence 4 is older than 5, the last taken from 21:1/101 (a replay)");

  auto otherLeague = Boards::StandingsFile("21:1/101", 6, {});
  // Changed before signing, so the signature is good and the league number is the sole reason to
  // refuse.
  otherLeague.header.league = 8;
  Refused(hub, state, EncodeFile(otherLeague, boards.alpha.secretKey), "for league 8, not this league (7)");

  auto stranger = Boards::StandingsFile("21:1/199", 6, {});
  Refused(hub, state, EncodeFile(stranger, boards.stranger.secretKey),
          "from 21:1/199, which is no member of the league");

  // The whole file is 44 + 23 + 64 = 131 bytes, so at 100 the cut falls inside the signature.
  Refused(hub, state, FromAlpha(6).substr(0, 100), "cut short");
  Refused(hub, state, FromAlpha(6) + "x", "bytes after the signature");
  // Over 200 bytes, so it is long enough for a header and must fail for its content, not its
  // length.
  Refused(hub, state, "MZ\x90\x00" + std::string(200, '\0'), "no league file");

  auto misdirected = Boards::StandingsFile("21:1/101", 6, {});
  misdirected.header.addressee = A("21:1/102");
  Refused(hub, state, EncodeFile(misdirected, boards.alpha.secretKey), "addressed to 21:1/102, not to this board");
}

TEST_F(LeagueTaking, AMemberTakesTheLeagueOnlyFromTheCoordinator) {
  LeagueTable table;
  table.members = boards.members;
  table.boards = {{A("21:1/102"), 3, 0, {0, {{"Betty", 3000}}, {}}}};
  State state;
  // A member list from a member, signed by that member: refused.
  LeagueFile fake = boards.LeagueFileFor("21:1/101", 9, table);
  // The helper names the coordinator as sender. Beta's address goes in and beta signs, so sender
  // and signature agree and what is refused is beta's role.
  fake.header.sender = A("21:1/102");
  Refused(alpha, state, EncodeFile(fake, boards.beta.secretKey), "from 21:1/102, which is not the coordinator");
  // Standings are the coordinator's to take.
  auto standings = Boards::StandingsFile("21:1/102", 9, {});
  // Addressed to alpha by hand, since the helper's addressee is the coordinator and the file would
  // otherwise be refused as misdirected.
  standings.header.addressee = A("21:1/101");
  Refused(alpha, state, EncodeFile(standings, boards.beta.secretKey), "only the coordinator takes standings");
  // A list without the coordinator would leave the member with nobody to hear.
  LeagueTable headless = table;
  // The hub is the first member. The file is signed by the real coordinator, so even its word is
  // refused when the list omits it.
  headless.members.erase(headless.members.begin());
  Refused(alpha, state, EncodeFile(boards.LeagueFileFor("21:1/101", 9, headless), boards.hub.secretKey),
          "leaves out the coordinator");

  // Sequence 9 is still free: the refused files above carried it too, but a refusal does not use a
  // number up.
  ASSERT_EQ(
      TakeFile(alpha, state, EncodeFile(boards.LeagueFileFor("21:1/101", 9, table), boards.hub.secretKey)).outcome,
      Verdict::Outcome::kTaken);
  EXPECT_EQ(state.table, table);
  // The state remembers which league file its member list came from.
  EXPECT_EQ(state.membersFrom, 9u);
  // From now on the coordinator's list counts: a board it dropped is no member.
  LeagueTable smaller = table;
  // Drops 21:1/102, which alpha's own settings still list. Two members afterwards instead of three
  // shows that the list taken from the coordinator outranks the local one.
  smaller.members.pop_back();
  ASSERT_EQ(
      TakeFile(alpha, state, EncodeFile(boards.LeagueFileFor("21:1/101", 10, smaller), boards.hub.secretKey)).outcome,
      Verdict::Outcome::kTaken);
  EXPECT_EQ(MembersOf(alpha, state).size(), 2u);
  // Older than 10, so the earlier list cannot be played back to restore a dropped board.
  Refused(alpha, state, EncodeFile(boards.LeagueFileFor("21:1/101", 8, table), boards.hub.secretKey), "(a replay)");
}

TEST(LeagueBulletin, RanksEveryBoardsTradersAndShowsNamesAsText) {
  LeagueTable table;
  // The hub's name carries markup, to be shown unchanged in the text bulletin and escaped on the
  // page.
  table.members = {{A("21:1/100"), {}, "Hub <b>Board</b>"}, {A("21:1/101"), {}, "Alpha"}};
  // Traders are ranked across boards: 900, 70, 70, 50, -5, with the two at 70 in the order the
  // table holds them. 21:1/109 has standings but no member entry, so its address stands where the
  // name would be.
  table.boards = {{A("21:1/100"), 1, 0, {1, {{"Hank", 50}, {"\x1b[2JEvil", 900}}, {"Winner One"}}},
                  {A("21:1/101"), 1, 0, {0, {{"<img src=x onerror=alert(1)>", 70}, {"Ann", -5}}, {}}},
                  {A("21:1/109"), 1, 0, {0, {{"Gone", 70}}, {}}}};
  const std::string e = "\x1b";
  // Each colour change is written out, since callers see these bytes as they are. The ESC in a
  // trader's name comes out as ?, so a name cannot move the cursor or clear the screen. The title
  // sits centred over the 76 dashes: 28 blanks, 20 characters, 28 left over.
  const std::string want =
      "\r\n" + e + "[1;32;40m" + std::string(28, ' ') + "Tri League Standings\r\n" + e + "[1;30;40m" +
      std::string(76, '-') + "\r\n" + e +
      "[1;32;40m  PLAYER                        BOARD                           SCORE\r\n" + e + "[1;30;40m" +
      std::string(76, '-') + "\r\n\r\n" + e + "[0;32;40m?[2JEvil                       " + e +
      "[0;36;40mHub <b>Board</b>                " + e + "[1;33;40m900\r\n" + e +
      "[0;32;40m<img src=x onerror=alert(1)>   " + e + "[0;36;40mAlpha                           " + e +
      "[1;33;40m70\r\n" + e + "[0;32;40mGone                           " + e +
      "[0;36;40m21:1/109                        " + e + "[1;33;40m70\r\n" + e +
      "[0;32;40mHank                           " + e + "[0;36;40mHub <b>Board</b>                " + e +
      "[1;33;40m50\r\n" + e + "[0;32;40mAnn                            " + e +
      "[0;36;40mAlpha                           " + e + "[1;33;40m-5\r\n" + "\r\n" + e + "[1;32;40m" +
      std::string(26, ' ') + "LEAGUE HALL OF FAME\r\n" + e + "[1;30;40m" + std::string(76, '-') + "\r\n" + e +
      "[0;32;40mWinner One                     " + e + "[0;36;40mHub <b>Board</b>\r\n" + e + "[0m";
  EXPECT_EQ(LeagueBulletin("Tri", table), want);

  // The same table as HTML: angle brackets in names become entities, and the ESC is again a
  // question mark, so no tag or control code from a name reaches the browser.
  const std::string page = LeaguePage("Tri", table);
  EXPECT_NE(page.find("<td class=\"name\">&lt;img src=x onerror=alert(1)&gt;</td>"), std::string::npos);
  EXPECT_NE(page.find("Hub &lt;b&gt;Board&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(page.find("?[2JEvil"), std::string::npos);
  EXPECT_EQ(page.find('\x1b'), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http"), page.find("http-equiv"));  // nothing from outside
  // The second argument caps the list: five traders go in and two come out.
  EXPECT_EQ(TopTraders(table, 2).size(), 2u);
}

// A game folder with league.cfg, its mail folders and the seams over them.
class LeagueFolder : public ::testing::Test {
 protected:
  // First among the members, because the paths of those below are taken from it.
  TempDir dir;
  Boards boards;
  // Made before SetUp creates the game folder, so files and folders are at first bound to a path
  // that does not exist yet.
  std::unique_ptr<FileSystem> files = MakePosixFileSystem(dir.path() + "/game");
  std::unique_ptr<Folders> folders = MakePosixFolders(dir.path() + "/game");
  // Stands still at 10:00 on 3 January 2027 unless something advances it, so the times written to
  // the log can be compared as text.
  VirtualClock clock{{2027, 1, 3, 10, 0, 0, 0}};
  MailSeams seams{*files, *folders, clock};
  std::ostringstream out, err;

  void SetUp() override {
    ::mkdir(dir.File("game").c_str(), 0777);
    ::mkdir(dir.File("in").c_str(), 0777);
    ::mkdir(dir.File("out").c_str(), 0777);
  }

  // Turns the folder into the board at this address. It overwrites both files, so a test can
  // change boards.members and call it again to play a sysop's edit of league.cfg.
  void Configure(const char* address, const KeyPair& key) {
    std::string cfg = "League 7 Tri\nAddress " + std::string(address) + "\nCoordinator 21:1/100\nOutbound " +
                      dir.File("out") + "\nInbound " + dir.File("in") + "\n";
    for (const Member& m : boards.members)
      cfg += "Member " + AddressText(m.address) + " " + KeyText(m.key) + " " + m.name + "\n";
    dir.Write("game/league.cfg", cfg);
    // The key file is the 64 raw bytes of the secret key. The length is passed because the key may
    // contain zero bytes.
    dir.Write("game/league.key", std::string(reinterpret_cast<const char*>(key.secretKey.data()), 64));
  }

  int Run(const char* what) {
    // Emptied before each run, so out and err hold the output of the latest command alone.
    out.str(""), err.str("");
    // Returns the exit code: 0 for success, 1 for a failure or a refused file, 2 for an unknown
    // command.
    return LeagueCommand(std::string("LEAGUE ") + what, seams, out, err);
  }
};

TEST_F(LeagueFolder, ReceiveRefusesCraftedFilesIntoBadAndTakesTheGoodOne) {
  Configure("21:1/100", boards.hub);
  auto file = [&](const char* from, uint64_t seq, const KeyPair& key) {
    return EncodeFile(Boards::StandingsFile(from, seq, {{"Trader", 10}}), key.secretKey);
  };
  dir.Write("in/good.vxl", file("21:1/101", 5, boards.alpha));
  ASSERT_EQ(Run("RECEIVE"), 0) << err.str();
  EXPECT_FALSE(dir.Exists("in/good.vxl"));
  // The bytes after one good file, the baseline for showing that the refusals below change
  // nothing.
  const std::string state = dir.Read("game/league.dat");
  ASSERT_FALSE(state.empty());

  std::string flipped = file("21:1/101", 6, boards.alpha);
  // Name Trader fills 51 to 56 and the score 57 to 64, so this sets a bit in the score's fourth
  // byte: 10 becomes 536870922. The file still parses.
  flipped[60] ^= 0x20;
  auto otherLeague = Boards::StandingsFile("21:1/101", 6, {});
  otherLeague.header.league = 9;
  struct Crafted {
    const char* name;
    std::string bytes;
    const char* reason;
  } crafted[] = {
      {"flipped.vxl", flipped, "its signature does not verify"},
      {"wrongkey.vxl", file("21:1/101", 6, boards.beta), "its signature does not verify"},
      {"replay.vxl", file("21:1/101", 4, boards.alpha), "(a replay)"},
      {"league9.vxl", EncodeFile(otherLeague, boards.alpha.secretKey), "for league 9"},
      {"stranger.vxl", file("21:1/150", 6, boards.stranger), "no member of the league"},
      {"cut.vx0", file("21:1/101", 6, boards.alpha).substr(0, 80), "cut short"},
      {"flipped.vxl.1", flipped, "its signature does not verify"},  // binkd's second file of a name
  };
  // Besides .vxl, the endings .vx0 and .vxl.1 count as league files and must be picked up too.
  for (const Crafted& c : crafted) dir.Write(std::string("in/") + c.name, c.bytes);
  dir.Write("in/note.txt", "not ours");
  dir.Write("in/league.vxl.bak", "not ours either");
  dir.Write("in/\x1b]0;owned\x07.vxl", "a name that would retitle the sysop's window");
  // 100 MB, sparse: refused on its size before a byte is read.
  { std::ofstream big(dir.File("in/huge.vxl")); }
  // Extends the empty file to 104857600 bytes without writing data, far beyond the 16 MiB limit.
  ASSERT_EQ(::truncate(dir.File("in/huge.vxl").c_str(), 100 << 20), 0);

  // One refused file is enough for exit code 1, though the run goes on to deal with the others.
  EXPECT_EQ(Run("RECEIVE"), 1);
  EXPECT_EQ(dir.Read("game/league.dat"), state);
  const std::string log = dir.Read("game/PORTICO.ERR");
  for (const Crafted& c : crafted) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(dir.Exists(std::string("in/") + c.name));
    // Kept under its own name and byte for byte, so the sysop can examine what arrived.
    EXPECT_EQ(dir.Read(std::string("in/bad/") + c.name), c.bytes);
    const std::string line = "League: refused " + dir.File("in/bad/") + c.name + ": ";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // Searches up to the end of this file's own line, so a reason logged for another file cannot
    // satisfy the check.
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(c.reason), std::string::npos);
  }
  EXPECT_TRUE(dir.Exists("in/bad/huge.vxl"));
  EXPECT_NE(log.find("huge.vxl: larger than the 16 MiB a league file may be  ON 01-03-2027 AT 10:00:00\r\n"),
            std::string::npos);
  EXPECT_TRUE(dir.Exists("in/note.txt"));  // the mailer's other files are not ours
  EXPECT_TRUE(dir.Exists("in/league.vxl.bak"));
  // Control bytes in a file name are spelled out as \x1b and \x07, so reading the log does not
  // send them to the terminal.
  EXPECT_NE(log.find("bad/\\x1b]0;owned\\x07.vxl: "), std::string::npos) << log;
  // Seven crafted files, the huge one and the one with the odd name; the two files left alone earn
  // no line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 9);
}

TEST_F(LeagueFolder, SendAttachesUnderTheBusyFlagAndANewerFileReplacesTheWaitingOne) {
  Configure("21:1/101", boards.alpha);
  // Two entries that are not the league's: one marked ~ as already sent and one still waiting.
  // Both must survive each rewrite of the flow file.
  dir.Write("out/00010064.flo", "~/old/sent.pkt\n^/their/own.pkt\n");
  ASSERT_EQ(Run("SEND"), 0) << err.str();
  const auto waiting = SplitLines(dir.Read("out/00010064.flo"));
  ASSERT_EQ(waiting.size(), 3u);
  // Cuts off the leading ^, which tells the mailer to delete the file once sent, and leaves the
  // path.
  const std::string first = waiting[2].substr(1);
  EXPECT_TRUE(waiting[2].starts_with("^" + files->FolderOf("league.cfg").path + "/league.out/")) << waiting[2];
  EXPECT_TRUE(first.ends_with(".vxl"));
  // The flag is taken down after the work; left behind, it would keep the mailer from this
  // address.
  EXPECT_FALSE(dir.Exists("out/00010064.bsy"));

  clock.Advance(1000);
  ASSERT_EQ(Run("SEND"), 0) << err.str();
  const auto now = SplitLines(dir.Read("out/00010064.flo"));
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0], "~/old/sent.pkt");
  EXPECT_EQ(now[1], "^/their/own.pkt");
  // Still three lines, but the last names another file: the hub needs just the newest standings,
  // so the waiting one is replaced.
  EXPECT_NE(now[2].substr(1), first);
  std::ifstream gone(first);
  EXPECT_FALSE(gone.good());  // the older file went with its line

  // The mailer is in a session with the hub: a few tries, then a clear failure.
  dir.Write("out/00010064.bsy", "1234\n");
  const std::string before = dir.Read("out/00010064.flo");
  const int64_t start = clock.Millis();
  EXPECT_EQ(Run("SEND"), 1);
  EXPECT_NE(err.str().find("the mailer is busy with 21:1/100"), std::string::npos) << err.str();
  // The time is read from the clock the command was given, so the wait between tries shows here
  // without the test really waiting.
  EXPECT_GE(clock.Millis() - start, kBusyWaitMs);
  EXPECT_EQ(dir.Read("out/00010064.flo"), before);
  // The flag belongs to the mailer, so giving up must leave it in place with its content.
  EXPECT_EQ(dir.Read("out/00010064.bsy"), "1234\n");
  // Just the file of the second run: the failed one leaves nothing in league.out that no flow line
  // names.
  EXPECT_EQ(folders->RegularFiles("league.out"), (std::vector<std::string>{now[2].substr(now[2].rfind('/') + 1)}));
}

TEST_F(LeagueFolder, TheCoordinatorsSendTakesInWhatArrivedAndAttachesTheLeagueForEachMember) {
  Configure("21:1/100", boards.hub);
  dir.Write("in/a.vxl", EncodeFile(Boards::StandingsFile("21:1/101", 5, {{"Albert", 1500}}), boards.alpha.secretKey));
  // For the coordinator SEND includes receiving, so the tables it sends already hold what was
  // waiting in the inbound.
  ASSERT_EQ(Run("SEND"), 0) << err.str();
  EXPECT_FALSE(dir.Exists("in/a.vxl"));
  // Nodes 101 and 102 are 65 and 66 in hex, the flow files of alpha and beta.
  for (const char* flow : {"out/00010065.flo", "out/00010066.flo"}) {
    SCOPED_TRACE(flow);
    const auto lines = SplitLines(dir.Read(flow));
    ASSERT_EQ(lines.size(), 1u);
    std::ifstream in(lines[0].substr(1), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = ParseFile(bytes, nullptr);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->file.header.kind, Kind::kLeague);
    EXPECT_TRUE(Verifies(parsed->signedBytes, parsed->signature, boards.hub.publicKey));
    EXPECT_EQ(parsed->file.table.members, boards.members);
    ASSERT_EQ(parsed->file.table.boards.size(), 2u);  // Alpha's, and the hub's own (no players yet)
    EXPECT_EQ(parsed->file.table.boards[0].standings.traders, (std::vector<Trader>{{"Albert", 1500}}));
  }
  EXPECT_NE(dir.Read("game/league.blt").find("Albert"), std::string::npos);
  // Hex 64 is node 100, the hub's own address.
  EXPECT_FALSE(dir.Exists("out/00010064.flo"));  // nothing for itself

  // Alpha leaves the league: its standings go with it.
  boards.members.erase(boards.members.begin() + 1);
  // Rewrites league.cfg without alpha. The coordinator's member list comes from this file, so the
  // edit takes effect at the next SEND.
  Configure("21:1/100", boards.hub);
  clock.Advance(1000);
  ASSERT_EQ(Run("SEND"), 0) << err.str();
  EXPECT_EQ(dir.Read("game/league.blt").find("Albert"), std::string::npos);
  // The one line is left from the first SEND; a departed member's flow file is neither added to
  // nor cleared.
  EXPECT_EQ(SplitLines(dir.Read("out/00010065.flo")).size(), 1u);  // nothing more for Alpha
}

TEST_F(LeagueFolder, KeysAreMadeOnceAndKeptFromOthers) {
  Configure("21:1/101", boards.alpha);
  ::unlink(dir.File("game/league.key").c_str());
  // Configure wrote a key, which was removed above, so this run has to make one.
  ASSERT_EQ(Run("KEYS"), 0) << err.str();
  const std::string line = out.str();
  // The output is a complete Member line, ready for the other boards' league.cfg.
  EXPECT_TRUE(line.starts_with("Member 21:1/101 ")) << line;
  EXPECT_TRUE(line.ends_with(" Alpha BBS\n")) << line;
  struct stat st;
  ASSERT_EQ(::stat(dir.File("game/league.key").c_str(), &st), 0);
  // Readable and writable by the owner alone, since whoever reads the secret key can sign as this
  // board.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  const std::string key = dir.Read("game/league.key");
  // An existing key is a failure, not a reason to make another: the members hold its public half,
  // and files signed with a new key would no longer verify.
  EXPECT_EQ(Run("KEYS"), 1);
  EXPECT_EQ(out.str(), line);  // the same public half again
  EXPECT_EQ(dir.Read("game/league.key"), key);
}

TEST_F(LeagueFolder, NothingRunsInAGameFolderEveryUserMayWrite) {
  Configure("21:1/101", boards.alpha);
  ::unlink(dir.File("game/league.key").c_str());
  // Set explicitly because the mode given to mkdir in SetUp is reduced by the process's umask,
  // while chmod applies as written.
  ASSERT_EQ(::chmod(dir.File("game").c_str(), 0777), 0);
  for (const char* what : {"KEYS", "SEND", "RECEIVE"}) {
    SCOPED_TRACE(what);
    EXPECT_EQ(Run(what), 1);
    EXPECT_NE(err.str().find("every user of this machine may write to that folder"), std::string::npos) << err.str();
  }
  // The folder is judged before anything is created in it, so neither a key nor a lock file is
  // left behind.
  EXPECT_FALSE(dir.Exists("game/league.key"));
  EXPECT_FALSE(dir.Exists("game/league.lck"));
}

TEST_F(LeagueFolder, ABadSettingStopsTheCommandWithFileLineAndReason) {
  dir.Write("game/league.cfg", "League 7 Tri\nAddres 21:1/101\n");
  EXPECT_EQ(Run("SEND"), 1);
  // Compared whole: the path as the file system gives it, the line number and the reason, on one
  // line for the sysop.
  EXPECT_EQ(err.str(), "varnex: " + files->PathOf("league.cfg") + " line 2: unknown setting \"Addres\"\n");
  ::unlink(dir.File("game/league.cfg").c_str());
  EXPECT_EQ(Run("RECEIVE"), 1);
  EXPECT_NE(err.str().find("there is no league.cfg"), std::string::npos);
  // league.cfg is still missing here, yet the code is 2 and not 1: an unknown word is turned away
  // before the settings matter.
  EXPECT_EQ(Run("DANCE"), 2);
}

}  // namespace
}  // namespace vx::test

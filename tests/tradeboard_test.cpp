// The trade board between players: posting a block (T), browsing and buying
// (A), the session start's compaction and expiry pass, and the redo journal
// that keeps every change across player.dat and trade.dat whole when the
// program stops in the middle of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "game/journal.h"
#include "support/caller_bytes.h"
#include "support/game_access.h"
#include "support/game_fixture.h"

namespace vx {
namespace {

using test::FaultyFileSystem;
using test::GameFixture;
using test::SimulatedCrash;
using test::TempDir;
using namespace test;  // the caller's bytes spelt out

TradeRecord Offer(int16_t stock, const std::string& abbreviation, int16_t seller, int32_t price, int16_t shares,
                  int32_t expiry) {
  TradeRecord t;
  t.StockNumber = stock;
  t.Abbreviation = FixedText(abbreviation, 6);
  t.SellerRecord = seller;
  t.AskingPrice = price;
  t.BlockShares = shares;
  t.ExpiryDay = expiry;
  return t;
}

TradeRecord Taken(TradeRecord t) {
  t.Abbreviation = "DELETE";
  return t;
}

class TradeBoardTest : public GameFixture {
 protected:
  void SetUp() override {
    StartingPlayers();
    RemoteAnsiCaller("Sally Seller");
    As(4);
    link.TakeSent();
  }

  void StartingPlayers() {
    day = Today();
    players = Traders();
    players.push_back(NewCaller("Sally Seller", day));  // record 4
    players.push_back(NewCaller("Bob Buyer", day));     // record 5
    players[3].Shares[2] = 100;                         // 100 CHIPS
    players[4].MoneyOnHand = 600;
    WritePlayers(players);
    access.today() = day;
  }

  // The caller at the prompt is player record n.
  void As(int n) {
    access.callerRecord() = n;
    access.ReadCaller();
  }

  // The seller's answers, each typed when its question is asked; after a
  // refusal the caller presses Enter.
  Varnex::Next Post(const std::vector<std::string>& answers, bool refused = false) {
    static const char* const kQuestions[] = {"From Above List : ", "To Trade : ", "BLOCK of stock : ",
                                             "Trade Sell : "};
    for (size_t i = 0; i < answers.size(); ++i) link.TypeWhen(kQuestions[i], answers[i] + "\r");
    if (refused) link.TypeWhen("to Continue", "\r");
    return access.OfferOnTradeBoard();
  }

  // The buyer's keys: a letter answers an offer, "\r" a press-Enter.
  Varnex::Next Browse(const std::vector<std::string>& keys) {
    for (const auto& k : keys) {
      if (k == "\r")
        link.TypeWhen("to Continue", "\r");
      else
        link.TypeWhen("]uit", k);
    }
    return access.BuyFromTradeBoard();
  }

  // The session start's upkeep on the day `today`.
  void NextStart(int32_t today) {
    access.today() = today;
    ReplayJournal(files);
    if (files.Exists(kTradeFile)) access.CompactTradeBoard();
  }

  void WriteBoard(const std::vector<TradeRecord>& offers) { dir.Write("trade.dat", Bytes(offers)); }
  std::string Board() { return dir.Read("trade.dat"); }
  // The offers still open on the board.
  std::vector<TradeRecord> OpenOffers() {
    std::vector<TradeRecord> open;
    std::string bytes = Board();
    for (size_t at = 0; at + TradeRecord::kSize <= bytes.size(); at += TradeRecord::kSize) {
      TradeRecord t = TradeRecord::Decode(std::string_view(bytes).substr(at, TradeRecord::kSize));
      if (!t.Closed() && t.StockNumber > 0) open.push_back(t);
    }
    return open;
  }
  void ExpectPlayers(const std::vector<PlayerRecord>& p) { EXPECT_EQ(dir.Read("player.dat"), Bytes(p)); }

  // A refusal of the seller's answers on row 22.
  std::string Refusal(const std::string& message) { return Cleared(22, 1) + Placed(22, 1, 11, message); }
  // One offer's screen up to its key.
  static std::string OfferScreen(const std::string& abbreviation, const std::string& shares,
                                 const std::string& price) {
    return kClearScreen + Placed(1, 1, 10, "Stock : " + abbreviation, false, true) +
           Placed(2, 1, 10, "Shares : " + shares, false, true) +
           Placed(3, 1, 10, "Asking Price for Block of Stocks : " + price, false, true) + "\r\n\r\n" + "\x1b[6;1f" +
           Colour(15) + "[\x1b[0;37;40m" + Colour(12) + "B\x1b[0;37;40m" + Colour(15) + "]uy Block of Stocks [\x1b[0;37;40m" +
           Colour(12) + "N\x1b[0;37;40m" + Colour(15) + "]ext [\x1b[0;37;40m" + Colour(12) + "Q\x1b[0;37;40m" + Colour(15) +
           "]uit\x1b[0;37;40m";
  }
  // A ShowLine of plain text at the cursor, wherever the cursor is.
  static std::string Shown(int fg, const std::string& text) { return Colour(fg) + text + "\x1b[0;37;40m\r\n"; }
  static size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  VarnexTestAccess access{game};
  std::vector<PlayerRecord> players;
  int32_t day = 0;
};

// --- Posting and buying ------------------------------------------------------

TEST_F(TradeBoardTest, WithoutABoardBrowsingEndsAtOnce) {
  random.QueueDraw(13, 20);
  EXPECT_EQ(Browse({"\r"}), Varnex::Next::kRedraw);
  EXPECT_TRUE(link.scriptDone());
  EXPECT_EQ(access.selector(), 13);  // the event step after it uses this draw
  std::string sent = link.TakeSent();
  std::string opening = kClearScreen + kClearScreen + Placed(1, 1, 12, "No more Stocks for Trade!", false, true);
  EXPECT_EQ(sent.substr(0, opening.size()), opening);
  EXPECT_EQ(sent.find("Stock : "), std::string::npos);
  EXPECT_FALSE(dir.Exists("trade.dat"));  // browsing made no board
  ExpectPlayers(players);
}

TEST_F(TradeBoardTest, ABlockOf40ForAnOfflineSeller) {
  // Sally holds 100 CHIPS and offers 40 of them for $500 for 2 days.
  EXPECT_EQ(Post({"3", "40", "500", "2"}), Varnex::Next::kEventStep);
  EXPECT_TRUE(link.scriptDone());
  const TradeRecord offer = Offer(3, "CHIPS", 4, 500, 40, day + 2);
  players[3].Shares[2] = 60;
  ExpectPlayers(players);
  EXPECT_EQ(Board(), offer.Encode());
  std::string sent = link.TakeSent();
  std::string owned = Placed(4, 66, 12, " 0   ", false, true) + Placed(5, 66, 12, " 0   ", false, true) +
                      Placed(6, 66, 12, " 60   ", false, true);
  ASSERT_GE(sent.size(), owned.size());
  EXPECT_EQ(sent.substr(sent.size() - owned.size()), owned);
  EXPECT_NE(sent.find("You have \x1b[0;37;40m" + Colour(12) + " 100\x1b[0;37;40m"), std::string::npos);

  // Bob, with $600 on hand, buys it while Sally is away.
  As(5);
  EXPECT_EQ(Browse({"B", "\r", "\r"}), Varnex::Next::kRedraw);
  EXPECT_TRUE(link.scriptDone());
  players[4].MoneyOnHand = 100;
  players[4].Shares[2] = 40;
  players[3].MoneyOnHand = 1500;
  ExpectPlayers(players);
  EXPECT_EQ(Board(), Taken(offer).Encode());
  EXPECT_EQ(access.player(), players[4]);  // the buyer's record was read again
  sent = link.TakeSent();
  std::string screen = kClearScreen + OfferScreen("CHIPS ", " 40", " 500");
  EXPECT_EQ(sent.substr(0, screen.size()), screen);
  EXPECT_NE(sent.find(kClearScreen + Placed(1, 1, 12, "Bought!", false, true)), std::string::npos);
  EXPECT_NE(sent.find("No more Stocks for Trade!"), std::string::npos);

  // The next session's upkeep removes the taken offer: no open offer is
  // left, so the board goes.
  NextStart(day);
  EXPECT_FALSE(dir.Exists("trade.dat"));
  ExpectPlayers(players);
}

TEST_F(TradeBoardTest, AnOfferNobodyTakesLapsesAndThenGoes) {
  struct Case {
    const char* days;
    int lapsesAfter;  // the first session start that returns it, in days after posting
  };
  const Case cases[] = {{"2", 2}, {"0", 0}, {"1.5", 2}};  // 1.5 rounds to 2
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("days ") + c.days);
    std::vector<PlayerRecord> start = players;
    WritePlayers(start);
    realFiles->Remove("trade.dat");
    access.today() = day;  // posted today
    As(4);
    ASSERT_EQ(Post({"3", "40", "500", c.days}), Varnex::Next::kEventStep);
    const TradeRecord offer = Offer(3, "CHIPS", 4, 500, 40, day + c.lapsesAfter);
    std::vector<PlayerRecord> posted = start;
    posted[3].Shares[2] = 60;
    for (int after = 0; after < c.lapsesAfter; ++after) {
      NextStart(day + after);
      ExpectPlayers(posted);
      EXPECT_EQ(Board(), offer.Encode());
    }
    NextStart(day + c.lapsesAfter);
    ExpectPlayers(start);  // the 40 shares are back with Sally
    EXPECT_EQ(Board(), Taken(offer).Encode());
    NextStart(day + c.lapsesAfter + 1);
    ExpectPlayers(start);  // returned once only
    EXPECT_FALSE(dir.Exists("trade.dat"));
  }
}

TEST_F(TradeBoardTest, BuyingYourOwnOfferWithdrawsIt) {
  ASSERT_EQ(Post({"3", "40", "500", "2"}), Varnex::Next::kEventStep);
  const TradeRecord offer = Offer(3, "CHIPS", 4, 500, 40, day + 2);
  std::vector<PlayerRecord> posted = players;
  posted[3].Shares[2] = 60;

  // The asking price must still be in hand.
  posted[3].MoneyOnHand = 300;
  WritePlayers(posted);
  EXPECT_EQ(Browse({"B", "\r", "\r"}), Varnex::Next::kRedraw);
  EXPECT_TRUE(link.scriptDone());
  EXPECT_NE(link.TakeSent().find(Shown(12, "You Can't Afford it!")), std::string::npos);
  ExpectPlayers(posted);
  EXPECT_EQ(Board(), offer.Encode());

  posted[3].MoneyOnHand = 1000;
  WritePlayers(posted);
  EXPECT_EQ(Browse({"B", "\r", "\r"}), Varnex::Next::kRedraw);
  ExpectPlayers(players);  // shares and money as before the offer
  EXPECT_EQ(Board(), Taken(offer).Encode());
}

TEST_F(TradeBoardTest, BrowsingShowsOnlyOpenOffers) {
  const TradeRecord autox = Offer(1, "AUTOX", 4, 50, 5, day + 3);
  const TradeRecord volta = Offer(2, "VOLTA", 4, 70, 7, day + 3);
  const TradeRecord chips = Offer(3, "CHIPS", 4, 90, 9, day + 3);
  TradeRecord lower = chips;
  lower.Abbreviation = "delete";
  TradeRecord empty;  // StockNumber 0
  struct Case {
    const char* name;
    std::vector<TradeRecord> board;
    std::vector<std::string> keys;
    std::vector<std::string> shown;
    bool noMore;
  };
  const Case cases[] = {
      {"taken offers are skipped", {Taken(autox), volta, lower, Taken(chips), chips}, {"N", "x", "\r"},
       {"VOLTA ", "CHIPS "}, true},
      {"every offer taken", {Taken(autox), Taken(volta)}, {"\r"}, {}, true},
      {"an empty slot ends the browsing", {autox, empty, volta}, {"n", "\r"}, {"AUTOX "}, true},
      {"Q leaves at once", {autox, volta}, {"q"}, {"AUTOX "}, false},
      {"a stock past the holding slots is passed over", {Offer(17, "S17", 4, 10, 5, day + 3), volta}, {"N", "\r"},
       {"VOLTA "}, true},
      {"a time-out goes on", {autox}, {"-", "\r"}, {"AUTOX "}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBoard(c.board);
    std::vector<std::string> keys = c.keys;
    if (keys.front() == "-") {
      keys.erase(keys.begin());  // the offer's key is never pressed
      for (const auto& k : keys) link.TypeWhen("to Continue", k);
      EXPECT_EQ(access.BuyFromTradeBoard(), Varnex::Next::kRedraw);
    } else {
      EXPECT_EQ(Browse(keys), Varnex::Next::kRedraw);
    }
    EXPECT_TRUE(link.scriptDone());
    std::string sent = link.TakeSent();
    EXPECT_EQ(Occurrences(sent, "Stock : "), c.shown.size());
    for (const auto& abbreviation : c.shown)
      EXPECT_NE(sent.find("Stock : " + abbreviation), std::string::npos) << abbreviation;
    EXPECT_EQ(sent.find("No more Stocks for Trade!") != std::string::npos, c.noMore);
    EXPECT_EQ(Board(), Bytes(c.board));
    ExpectPlayers(players);
  }
}

TEST_F(TradeBoardTest, AnOfferBeyondTheBuyersMeansIsPassedOver) {
  const TradeRecord dear = Offer(1, "AUTOX", 4, 601, 5, day + 3);
  const TradeRecord cheap = Offer(2, "VOLTA", 4, 600, 7, day + 3);
  WriteBoard({dear, cheap});
  As(5);
  EXPECT_EQ(Browse({"B", "\r", "b", "\r", "\r"}), Varnex::Next::kRedraw);
  EXPECT_TRUE(link.scriptDone());
  EXPECT_EQ(Board(), Bytes(std::vector<TradeRecord>{dear, Taken(cheap)}));
  players[4].MoneyOnHand = 0;
  players[4].Shares[1] = 7;
  players[3].MoneyOnHand = 1600;
  ExpectPlayers(players);
}

TEST_F(TradeBoardTest, APurchaseNoAccountCanHoldIsRefused) {
  struct Case {
    const char* name;
    int32_t buyerShares, sellerMoney;
    const char* message;
  };
  const Case cases[] = {
      {"the buyer's holding", INT32_MAX - 39, 1000, "That is more shares than you can hold!"},
      {"the seller's money", 0, INT32_MAX - 499, "That is more money than the Seller's account can hold!"},
  };
  const TradeRecord offer = Offer(3, "CHIPS", 4, 500, 40, day + 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlayerRecord> before = players;
    before[4].Shares[2] = c.buyerShares;
    before[3].MoneyOnHand = c.sellerMoney;
    WritePlayers(before);
    WriteBoard({offer});
    As(5);
    EXPECT_EQ(Browse({"B", "\r", "\r"}), Varnex::Next::kRedraw);
    EXPECT_TRUE(link.scriptDone());
    EXPECT_NE(link.TakeSent().find(Shown(12, c.message)), std::string::npos);
    ExpectPlayers(before);
    EXPECT_EQ(Board(), offer.Encode());
  }
}

TEST_F(TradeBoardTest, RefusedAnswersStoreNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    int stock;
    int32_t held;
    const char* message;
  };
  const Case cases[] = {
      {"more than the holding", {"3", "101"}, 3, 100, "You Haven't That Many Shares!"},
      {"stock 0", {"0", "0", "5", "1"}, 3, 100, "No Such Stock Exists! "},
      {"a stock past the list", {"4", "5", "5", "1"}, 4, 10, "No Such Stock Exists! "},
      {"stock 17 holds nothing", {"17", "5"}, 17, 50, "You Haven't That Many Shares!"},
      {"stock 17 is no stock", {"17", "0", "5", "1"}, 17, 50, "No Such Stock Exists! "},
      {"every question timed out", {}, 3, 100, "No Such Stock Exists! "},
      {"no shares", {"3", "0", "5", "1"}, 3, 100, "You Must Offer at Least One Share!"},
      {"a negative block", {"3", "-5", "5", "1"}, 3, 100, "You Must Offer at Least One Share!"},
      {"half a share rounds to none", {"3", "0.5", "5", "1"}, 3, 100, "You Must Offer at Least One Share!"},
      {"a block past 16 bits", {"3", "32768", "5", "1"}, 3, 40000, "A Block can Hold at Most 32767 Shares!"},
      {"a negative price", {"3", "10", "-1", "1"}, 3, 100, "The Asking Price can't be Less than 0!"},
      {"negative days", {"3", "10", "5", "-1"}, 3, 100, "The Number of Days can't be Less than 0!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlayerRecord> before = players;
    before[3].Shares[c.stock - 1] = c.held;
    WritePlayers(before);
    EXPECT_EQ(Post(c.answers, true), Varnex::Next::kEventStep);
    EXPECT_TRUE(link.scriptDone());  // no question more, none fewer
    std::string sent = link.TakeSent();
    EXPECT_NE(sent.find(Refusal(c.message)), std::string::npos);
    EXPECT_EQ(sent.find("\x1b[4;66f"), std::string::npos);  // no owned column
    ExpectPlayers(before);
    EXPECT_FALSE(dir.Exists("trade.dat"));
    if (c.stock == 17) {
      EXPECT_NE(sent.find("You have \x1b[0;37;40m" + Colour(12) + " 0\x1b[0;37;40m"), std::string::npos);
    }
  }
}

TEST_F(TradeBoardTest, TheLargestBlockAFreeGiftAndNoDaysAreAccepted) {
  players[3].Shares[2] = 40000;
  WritePlayers(players);
  EXPECT_EQ(Post({"3", "32767", "0", "0"}), Varnex::Next::kEventStep);
  EXPECT_TRUE(link.scriptDone());
  players[3].Shares[2] = 40000 - 32767;
  ExpectPlayers(players);
  EXPECT_EQ(Board(), Offer(3, "CHIPS", 4, 0, 32767, day).Encode());

  // A second offer goes after the first.
  EXPECT_EQ(Post({"1", "0", "5", "1"}, true), Varnex::Next::kEventStep);  // holds no AUTOX
  players[3].Shares[0] = 8;
  WritePlayers(players);
  EXPECT_EQ(Post({"1", "8", "80", "3"}), Varnex::Next::kEventStep);
  players[3].Shares[0] = 0;
  ExpectPlayers(players);
  EXPECT_EQ(Board(), Offer(3, "CHIPS", 4, 0, 32767, day).Encode() + Offer(1, "AUTOX", 4, 80, 8, day + 3).Encode());
}

TEST_F(TradeBoardTest, AnOfferWhoseSellerRecordIsGoneCannotBeBoughtAndCloses) {
  // After a win the player file starts again; an old offer can name a
  // record that is not there. Browsing passes it over, so nobody pays for
  // shares that nobody is paid for; the next upkeep closes it before its
  // day, returns nothing and makes no record.
  for (int16_t seller : {int16_t{6}, int16_t{0}, int16_t{-3}}) {
    SCOPED_TRACE("seller record " + std::to_string(seller));
    const TradeRecord orphan = Offer(3, "CHIPS", seller, 500, 40, day + 5);
    const TradeRecord volta = Offer(2, "VOLTA", 4, 70, 7, day + 5);
    WritePlayers(players);

    WriteBoard({orphan, volta});
    As(5);
    EXPECT_EQ(Browse({"N", "\r"}), Varnex::Next::kRedraw);
    EXPECT_TRUE(link.scriptDone());
    std::string sent = link.TakeSent();
    EXPECT_EQ(Occurrences(sent, "Stock : "), 1u);
    EXPECT_NE(sent.find("Stock : VOLTA "), std::string::npos);
    ExpectPlayers(players);
    EXPECT_EQ(Board(), Bytes(std::vector<TradeRecord>{orphan, volta}));

    NextStart(day);
    ExpectPlayers(players);
    EXPECT_EQ(Board(), Bytes(std::vector<TradeRecord>{Taken(orphan), volta}));
    NextStart(day);
    EXPECT_EQ(Board(), volta.Encode());
  }
}

TEST_F(TradeBoardTest, UpkeepWithoutAPlayerFileLeavesItMissing) {
  // The session start makes the computer traders only when the file is missing.
  files.Remove("player.dat");
  WriteBoard({Offer(3, "CHIPS", 4, 500, 40, day)});
  NextStart(day);
  EXPECT_FALSE(dir.Exists("player.dat"));
  EXPECT_EQ(Board(), Taken(Offer(3, "CHIPS", 4, 500, 40, day)).Encode());
}

TEST_F(TradeBoardTest, AHoldingThatCannotTakeTheBlockBackKeepsTheOfferOpen) {
  players[3].Shares[2] = INT32_MAX - 39;
  WritePlayers(players);
  const TradeRecord offer = Offer(3, "CHIPS", 4, 500, 40, day);
  WriteBoard({offer});
  NextStart(day + 1);
  ExpectPlayers(players);
  EXPECT_EQ(Board(), offer.Encode());
}

// --- Compaction --------------------------------------------------------------

TEST_F(TradeBoardTest, EveryLapseOfOneUpkeepIsOneGroup) {
  // 300 lapsed blocks, two sellers taking back 150 each: one journal
  // for all of them (the lock is held for one flush, not 300), and a seller
  // with many blocks gets every one back.
  std::vector<TradeRecord> board;
  for (int i = 0; i < 300; ++i) board.push_back(Offer(3, "CHIPS", static_cast<int16_t>(4 + i % 2), 10, 2, day));
  WriteBoard(board);
  int journals = 0;
  files.beforeWork = [&](char op, const std::string& name, int64_t, size_t) {
    if (op == 'W' && name == kJournalFile) ++journals;
  };
  NextStart(day + 1);
  EXPECT_EQ(journals, 1);
  for (size_t n : {3u, 4u}) players[n].Shares[2] += 300;
  ExpectPlayers(players);
  EXPECT_EQ(OpenOffers().size(), 0u);
  EXPECT_FALSE(dir.Exists(kJournalFile));
}


TEST_F(TradeBoardTest, CompactionKeepsTheOpenOffersInOrder) {
  const TradeRecord autox = Offer(1, "AUTOX", 4, 50, 5, day + 3);
  const TradeRecord volta = Offer(2, "VOLTA", 5, 70, 7, day + 3);
  TradeRecord lower = Offer(3, "CHIPS", 4, 90, 9, day + 3);
  lower.Abbreviation = "delete";
  TradeRecord negative = autox;
  negative.StockNumber = -1;
  for (const char* spelling : {"trade.dat", "TRADE.DAT"}) {
    SCOPED_TRACE(spelling);
    dir.Write(spelling, Bytes(std::vector<TradeRecord>{Taken(volta), autox, TradeRecord{}, lower, negative,
                                                       volta}) +
                            std::string(5, '\0'));  // a cut last record counts as none
    dir.Write("trade.$$$", Bytes(std::vector<TradeRecord>{volta, volta}));  // left by an old run
    NextStart(day);
    EXPECT_EQ(dir.Read(spelling), Bytes(std::vector<TradeRecord>{autox, volta}));
    EXPECT_FALSE(dir.Exists("trade.$$$"));
    EXPECT_EQ(std::string(spelling) == "trade.dat", dir.Exists("trade.dat"));  // one file, its own spelling
    ExpectPlayers(players);
    files.Remove(spelling);
  }
}

TEST_F(TradeBoardTest, CompactionDeletesABoardWithNoOpenOffer) {
  WriteBoard({Taken(Offer(1, "AUTOX", 4, 50, 5, day)), TradeRecord{}, Taken(Offer(2, "VOLTA", 4, 50, 5, day))});
  dir.Write("trade.$$$", "old");
  NextStart(day);
  EXPECT_FALSE(dir.Exists("trade.dat"));
  EXPECT_FALSE(dir.Exists("trade.$$$"));
  ExpectPlayers(players);
}

// --- Whole session starts -----------------------------------------------------

class TradeBoardSessionTest : public TradeBoardTest {
 protected:
  void SetUp() override { StartingPlayers(); }
  // Sally calls in, declines the high scores and hangs up at the prompt.
  void SallyCalls() {
    DoorSysCaller("Sally Seller");
    CallerStarts();
    link.TypeWhen("(Y/[N]) ?", "N");
    link.HangUp(100, "For HELP : ");
    RunSession();
    EXPECT_TRUE(link.scriptDone());
  }
};

TEST_F(TradeBoardSessionTest, WithoutABoardNoMaintenance) {
  SallyCalls();
  EXPECT_EQ(link.sent.find("Performing Online Maintenance"), std::string::npos);
  EXPECT_FALSE(dir.Exists("trade.dat"));
  ExpectPlayers(players);
}

TEST_F(TradeBoardSessionTest, AHalfDonePurchaseIsFinishedBeforeTheUpkeep) {
  // Bob's purchase stopped after its journal was on disk and before any
  // record was written; the offer has lapsed by now. Finishing the purchase
  // first means the shares are not given back to Sally as well.
  const TradeRecord offer = Offer(3, "CHIPS", 4, 500, 40, day);
  players[3].Shares[2] = 60;
  WritePlayers(players);
  WriteBoard({offer});
  std::vector<PlayerRecord> bought = players;
  bought[4].MoneyOnHand = 100;
  bought[4].Shares[2] = 40;
  bought[3].MoneyOnHand = 1500;
  dir.Write(kJournalFile, EncodeJournal({{"player.dat", 3 * 127, bought[3].Encode()},
                                         {"player.dat", 4 * 127, bought[4].Encode()},
                                         {"trade.dat", 0, Taken(offer).Encode()}}));
  SallyCalls();
  EXPECT_NE(link.sent.find(Placed(1, 1, 12, "Performing Online Maintenance... One Moment...", false, true)),
            std::string::npos);
  ExpectPlayers(bought);
  EXPECT_FALSE(dir.Exists("trade.dat"));
  EXPECT_FALSE(dir.Exists(kJournalFile));
}

// --- The redo journal -----------------------------------------------------------

const std::vector<JournalWrite> kWrites = {{"player.dat", 127, std::string(127, 'p')},
                                           {"trade.dat", 20, std::string(20, 't')}};

TEST(JournalTest, OnlyAWholeJournalReadsBack) {
  std::string whole = EncodeJournal(kWrites);
  EXPECT_EQ(DecodeJournal(whole), kWrites);
  for (size_t cut = 0; cut < whole.size(); ++cut)
    EXPECT_FALSE(DecodeJournal(whole.substr(0, cut)).has_value()) << "cut at " << cut;
  for (size_t at = 0; at < whole.size(); ++at) {
    std::string damaged = whole;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    EXPECT_FALSE(DecodeJournal(damaged).has_value()) << "byte " << at;
  }
  EXPECT_FALSE(DecodeJournal(whole + "x").has_value());
  EXPECT_FALSE(DecodeJournal(EncodeJournal({{"../player.dat", 0, "x"}})).has_value());
  EXPECT_EQ(DecodeJournal(EncodeJournal({})), std::vector<JournalWrite>{});
}

class JournalReplayTest : public ::testing::Test {
 protected:
  JournalReplayTest() : real(MakePosixFileSystem(dir.path())), files(*real) {
    dir.Write("player.dat", std::string(3 * 127, 'o'));
    dir.Write("TRADE.DAT", std::string(40, 'o'));
  }
  void ExpectApplied() {
    EXPECT_EQ(dir.Read("player.dat"), std::string(127, 'o') + std::string(127, 'p') + std::string(127, 'o'));
    EXPECT_EQ(dir.Read("TRADE.DAT"), std::string(20, 'o') + std::string(20, 't'));
    EXPECT_FALSE(dir.Exists("trade.dat"));  // the existing spelling was written
    EXPECT_FALSE(dir.Exists(kJournalFile));
  }
  TempDir dir;
  std::unique_ptr<FileSystem> real;
  FaultyFileSystem files;
};

TEST_F(JournalReplayTest, ACompleteJournalIsAppliedAgainUntilItIsGone) {
  // Stopped at each step of a replay, the next replay still finishes it.
  for (int stop = 1;; ++stop) {
    SCOPED_TRACE("stopped at change " + std::to_string(stop));
    dir.Write(kJournalFile, EncodeJournal(kWrites));
    files.Reset();
    files.CrashAtChange(stop);
    bool stopped = false;
    try {
      ReplayJournal(files);
    } catch (const SimulatedCrash&) {
      stopped = true;
    }
    files.Reset();
    EXPECT_EQ(ReplayJournal(files), stopped);  // only a stopped replay leaves the journal
    ExpectApplied();
    EXPECT_FALSE(ReplayJournal(files));
    ExpectApplied();
    if (!stopped) break;
  }
}

TEST_F(JournalReplayTest, ATornJournalIsKeptAsideUnapplied) {
  std::string whole = EncodeJournal(kWrites);
  dir.Write(kJournalFile, whole.substr(0, whole.size() - 1));
  std::vector<std::string> reports;
  EXPECT_FALSE(ReplayJournal(files, [&](const std::string& why) { reports.push_back(why); }));
  EXPECT_EQ(dir.Read("player.dat"), std::string(3 * 127, 'o'));
  EXPECT_EQ(dir.Read("TRADE.DAT"), std::string(40, 'o'));
  EXPECT_FALSE(dir.Exists(kJournalFile));
  EXPECT_EQ(dir.Read(kSetAsideJournal), whole.substr(0, whole.size() - 1));
  EXPECT_EQ(reports, std::vector<std::string>{"trade.jnl was not applied: it is damaged; it is kept as trade.jnl.bad"});
}

// A journal is applied only when every write is a whole record of the game's
// record files, inside the file or one record past its end; anything else
// (planted by another user, say) is kept aside and nothing of it is written.
TEST_F(JournalReplayTest, OnlyAConfinedJournalIsApplied) {
  const std::string p(127, 'p'), t(20, 't');
  struct Case {
    const char* what;
    std::vector<JournalWrite> writes;
    const char* why;  // "" when the journal is applied
  };
  const Case cases[] = {
      {"appends, one record past the end each time",
       {{"player.dat", 3 * 127, p}, {"trade.dat", 40, t}, {"trade.dat", 60, t}},
       ""},
      {"a file that holds no records",
       {{"player.dat", 127, p}, {"run-door.sh", 0, "echo planted\n"}},
       "it names run-door.sh, which is none of the game's record files"},
      {"a settings file", {{"config.dat", 0, std::string(20, '9')}},
       "it names config.dat, which is none of the game's record files"},
      {"two records past the end", {{"player.dat", 4 * 127, p}},
       "it writes 127 bytes at byte 508 of player.dat, which is not a record of that file"},
      {"an append that skips a record", {{"trade.dat", 40, t}, {"trade.dat", 80, t}},
       "it writes 20 bytes at byte 80 of trade.dat, which is not a record of that file"},
      {"part of a record", {{"player.dat", 127, std::string(100, 'p')}},
       "it writes 100 bytes at byte 127 of player.dat, which is not a record of that file"},
      {"across two records", {{"stocks.dat", 10, t}},
       "it writes 20 bytes at byte 10 of stocks.dat, which is not a record of that file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("player.dat", std::string(3 * 127, 'o'));
    dir.Write("TRADE.DAT", std::string(40, 'o'));
    dir.Write("stocks.dat", std::string(40, 'o'));
    dir.Write("run-door.sh", "exec varnex\n");
    dir.Write("config.dat", "30\r\n3\r\n");
    ::unlink(dir.File(kSetAsideJournal).c_str());
    const std::string journal = EncodeJournal(c.writes);
    dir.Write(kJournalFile, journal);
    std::vector<std::string> reports;
    const bool applied = ReplayJournal(files, [&](const std::string& why) { reports.push_back(why); });
    EXPECT_FALSE(dir.Exists(kJournalFile));
    if (!*c.why) {
      EXPECT_TRUE(applied);
      EXPECT_TRUE(reports.empty());
      EXPECT_EQ(dir.Read("player.dat"), std::string(3 * 127, 'o') + p);
      EXPECT_EQ(dir.Read("TRADE.DAT"), std::string(40, 'o') + t + t);
      EXPECT_FALSE(dir.Exists(kSetAsideJournal));
      continue;
    }
    EXPECT_FALSE(applied);
    EXPECT_EQ(reports, std::vector<std::string>{std::string("trade.jnl was not applied: ") + c.why +
                                                "; it is kept as trade.jnl.bad"});
    EXPECT_EQ(dir.Read(kSetAsideJournal), journal);
    EXPECT_EQ(dir.Read("player.dat"), std::string(3 * 127, 'o'));
    EXPECT_EQ(dir.Read("TRADE.DAT"), std::string(40, 'o'));
    EXPECT_EQ(dir.Read("stocks.dat"), std::string(40, 'o'));
    EXPECT_EQ(dir.Read("run-door.sh"), "exec varnex\n");
    EXPECT_EQ(dir.Read("config.dat"), "30\r\n3\r\n");
  }
}

// --- Stopped in the middle -------------------------------------------------------

// Where the work stops: the n-th change to a file, by a crash or a failure.
struct Fault {
  int change;
  bool crash;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << (f.crash ? "crash at change " : "failure at change ") << f.change; }

std::string FaultName(const ::testing::TestParamInfo<Fault>& info) {
  return (info.param.crash ? "CrashAt" : "FailAt") + std::to_string(info.param.change);
}

class TradeBoardFaultTest : public TradeBoardTest, public ::testing::WithParamInterface<Fault> {
 protected:
  void Arm() {
    files.Reset();
    if (GetParam().crash)
      files.CrashAtChange(GetParam().change);
    else
      files.FailChange(GetParam().change, ENOSPC);
  }
  // Runs the work with the fault armed; true when the fault stopped it.
  template <typename Work>
  bool Stopped(Work&& work) {
    Arm();
    bool stopped = false;
    try {
      work();
    } catch (const SimulatedCrash&) {
      stopped = true;
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.code, kDiskFull);
      stopped = true;
    }
    // Every change of the work is one of the faults tried.
    if (!stopped) {
      EXPECT_LT(files.changes(), GetParam().change);
    }
    files.Reset();
    return stopped;
  }
};

class PostingFaultTest : public TradeBoardFaultTest {};
class PurchaseFaultTest : public TradeBoardFaultTest {};
class UpkeepFaultTest : public TradeBoardFaultTest {};

TEST_P(PostingFaultTest, PostingIsWholeOrNotAtAll) {
  Stopped([&] { Post({"3", "40", "500", "2"}); });
  NextStart(day);
  std::vector<PlayerRecord> posted = players;
  posted[3].Shares[2] = 60;
  std::string now = dir.Read("player.dat");
  ASSERT_TRUE(now == Bytes(players) || now == Bytes(posted));
  if (now == Bytes(posted))
    EXPECT_EQ(Board(), Offer(3, "CHIPS", 4, 500, 40, day + 2).Encode());
  else
    EXPECT_FALSE(dir.Exists("trade.dat"));
  EXPECT_FALSE(dir.Exists(kJournalFile));
}

TEST_P(PurchaseFaultTest, APurchaseIsWholeOrNotAtAll) {
  const TradeRecord offer = Offer(3, "CHIPS", 4, 500, 40, day + 2);
  players[3].Shares[2] = 60;
  WritePlayers(players);
  WriteBoard({offer});
  As(5);
  Stopped([&] { Browse({"B", "\r", "\r"}); });
  NextStart(day);
  std::vector<PlayerRecord> bought = players;
  bought[4].MoneyOnHand = 100;
  bought[4].Shares[2] = 40;
  bought[3].MoneyOnHand = 1500;
  std::string now = dir.Read("player.dat");
  ASSERT_TRUE(now == Bytes(players) || now == Bytes(bought));
  if (now == Bytes(bought))
    EXPECT_FALSE(dir.Exists("trade.dat"));  // taken, then compacted away
  else
    EXPECT_EQ(Board(), offer.Encode());
  EXPECT_FALSE(dir.Exists(kJournalFile));
}

TEST_P(UpkeepFaultTest, TheUpkeepLosesNoOfferAndReturnsNoneTwice) {
  // Two lapsed offers of Sally's, one of Bob's, one still open, and closed
  // and empty records for the compaction to drop.
  const TradeRecord sallyChips = Offer(3, "CHIPS", 4, 500, 40, day);
  const TradeRecord sallyVolta = Offer(2, "VOLTA", 4, 90, 5, day - 1);
  const TradeRecord bobChips = Offer(3, "CHIPS", 5, 70, 7, day - 4);
  const TradeRecord bobAutox = Offer(1, "AUTOX", 5, 10, 10, day + 9);
  const std::vector<TradeRecord> board = {Taken(bobAutox), sallyChips, bobAutox, TradeRecord{}, sallyVolta,
                                          bobChips};
  players[3].Shares[2] = 60;
  WritePlayers(players);
  WriteBoard(board);
  std::vector<PlayerRecord> returned = players;
  returned[3].Shares[2] = 100;
  returned[3].Shares[1] = 5;
  returned[4].Shares[2] = 7;

  bool stopped = Stopped([&] { NextStart(day); });
  // Wherever it stopped, every open offer is on the board, open or closed.
  std::string mid = Board();
  for (const auto& offer : {sallyChips, bobAutox, sallyVolta, bobChips}) {
    bool found = false;
    for (size_t at = 0; at + TradeRecord::kSize <= mid.size(); at += TradeRecord::kSize) {
      std::string_view record = std::string_view(mid).substr(at, TradeRecord::kSize);
      found = found || record == offer.Encode() || record == Taken(offer).Encode();
    }
    EXPECT_TRUE(found) << offer.Abbreviation << " of record " << offer.SellerRecord;
  }

  NextStart(day);  // the next session's start
  ExpectPlayers(returned);
  EXPECT_EQ(OpenOffers(), std::vector<TradeRecord>{bobAutox});
  EXPECT_FALSE(dir.Exists(kJournalFile));
  EXPECT_FALSE(dir.Exists("trade.$$$"));
  if (!stopped) return;
  NextStart(day);  // and the one after
  ExpectPlayers(returned);
  EXPECT_EQ(Board(), bobAutox.Encode());
}

// Each change of the work, by a crash and by a failure, and one past the
// last, which runs through untouched.
std::vector<Fault> EveryFault(int changes) {
  std::vector<Fault> faults;
  for (int n = 1; n <= changes + 1; ++n) faults.push_back({n, true});
  for (int n = 1; n <= changes + 1; ++n) faults.push_back({n, false});
  return faults;
}

// The journal, the holding, the offer, the journal's removal.
INSTANTIATE_TEST_SUITE_P(EveryChange, PostingFaultTest, ::testing::ValuesIn(EveryFault(4)), FaultName);
// The journal, seller, buyer, offer, the journal's removal.
INSTANTIATE_TEST_SUITE_P(EveryChange, PurchaseFaultTest, ::testing::ValuesIn(EveryFault(5)), FaultName);
// The scratch board and its rename; per lapsed offer the journal, the
// holding, the offer and the journal's removal.
INSTANTIATE_TEST_SUITE_P(EveryChange, UpkeepFaultTest, ::testing::ValuesIn(EveryFault(2 + 3 * 4)), FaultName);

}  // namespace
}  // namespace vx

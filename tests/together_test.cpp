// Several callers at once in one game folder (config.dat's third line): who
// comes in, the same trader never twice, the shared files never locked while
// a caller is waited for, and a win on another node ending this session.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/journal.h"
#include "support/game_fixture.h"

namespace vx::test {
namespace {

struct DeadBuyer;

class Together : public GameFixture {
 public:
  Together() {
    // Every wait of the session is looked at: the shared lock must be free.
    clock.onWait = [this] {
      if (SharedLockHeld()) ++waitsUnderLock;
    };
    // A record is written only in the hold of the shared lock in which it
    // was last read: a hold given up in between lets another node's change
    // in, and the write would undo it.
    files.beforeWork = [this](char op, const std::string& name, int64_t offset, size_t length) {
      if (op == 'l' && name == kSharedLockFile) ++holds;
      if (onHold && op == 'l' && name == kSharedLockFile) onHold();
      const int64_t size = name == kPlayerFile  ? PlayerRecord::kSize
                           : name == kStocksFile ? StockRecord::kSize
                           : name == kTradeFile  ? TradeRecord::kSize
                                                 : 0;
      if (!size || length == 0 || (op != 'r' && op != 'w')) return;
      for (int64_t r = offset / size; r <= (offset + static_cast<int64_t>(length) - 1) / size; ++r) {
        const std::string record = name + " record " + std::to_string(r + 1);
        if (op == 'r')
          lastRead[record] = holds;
        else if (lastRead.count(record) && lastRead[record] != holds)
          staleWrites.push_back(record);
      }
    };
  }
  void Allow(const std::string& callers) { dir.Write("config.dat", "30\r\n3\r\n" + callers + "\r\n"); }
  bool SharedLockHeld() {
    int fd = ::open(dir.File("game.lck").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
  }
  // Another session's place: its lock file naming a node and a trader, held.
  std::unique_ptr<HeldLock> Playing(const std::string& place, int node, const std::string& trader) {
    return realFiles->TryLock(place, " " + std::to_string(node) + "\r\n" + trader + "\r\n");
  }
  void Quit() {
    AtPrompt("Q");
    link.TypeWhen("to Continue", "\r");
  }
  // A session that touches every shared file: market moves with their
  // events, trades with the market and the bank, an offer posted and bought
  // back, the status with its ranking.
  void BusySession() {
    WritePlayers(Traders());
    DoorSysCaller("Jane Doe");
    CallerStarts();
    AtPrompt("B");
    link.TypeWhen("to Buy From", "1\r");
    link.TypeWhen("Wish To Purchase", "5\r");
    AtPrompt("S");
    link.TypeWhen("to SELL From", "1\r");
    link.TypeWhen("Shares To Sell", "2\r");
    AtPrompt("D");
    link.TypeWhen("Into Bank", "100\r");
    AtPrompt("W");
    link.TypeWhen("From Bank", "50\r");
    AtPrompt("T");
    link.TypeWhen("TRADE SELL From", "1\r");
    link.TypeWhen("Shares To Trade", "2\r");
    link.TypeWhen("BLOCK of stock", "10\r");
    link.TypeWhen("for Trade Sell", "3\r");
    AtPrompt("A");
    link.TypeWhen("]uit", "B");
    link.TypeWhen("to Continue", "\r");
    link.TypeWhen("to Continue", "\r");
    link.TypeWhen("For HELP : ", "X", 95'000);  // three market moves first
    for (int i = 0; i < 3; ++i) link.TypeWhen("to Continue", "\r");
    Quit();
  }
  // A new caller comes in at the start of a game for four, and quits.
  void NewCallerComesIn() {
    Allow("4");
    WritePlayers(Traders());
    DoorSysCaller("Jane Doe");
    CallerStarts();
    Quit();
    for (int i = 0; i < 3; ++i) link.TypeWhen("to Continue", "\r");
  }
  // Dee died inside a purchase (below).
  DeadBuyer DeeBoughtSamsBlock(const std::string& caller);
  // Jane comes back to a game for four, with `netWorth` recorded.
  void ReturningCallerStarts(std::string_view netWorth = "0") {
    Allow("4");
    std::vector<PlayerRecord> players = Traders();
    players.push_back(NewCaller("Jane Doe", Today()));
    players.back().SetNetWorth(netWorth);
    WritePlayers(players);
    DoorSysCaller("Jane Doe");
    CallerStarts();
  }
  // Jane comes back and asks for the high scores.
  void ReturningCallerAsksForTheHighScores() {
    ReturningCallerStarts();
    link.TypeWhen("High Scores", "Y");
    for (int i = 0; i < 3; ++i) link.TypeWhen("to Continue", "\r");
  }
  // Jane, over the mark at the start of her session, wins at her first
  // market move.
  void RichCallerPlays() {
    ReturningCallerStarts("1000000001");
    for (int i = 0; i < 3; ++i) link.TypeWhen("to Continue", "\r");
  }
  // Another node's work, done once at the first hold after this caller was
  // sent `text` (while the caller looks at it); `staged` counts it.
  void AtHoldAfter(std::string text, std::function<void()> work) {
    onHold = [this, text = std::move(text), work = std::move(work)] {
      if (staged || link.sent.find(text) == std::string::npos) return;
      ++staged;
      work();
    };
  }
  int staged = 0;
  int waitsUnderLock = 0;
  int holds = 0;
  std::map<std::string, int> lastRead;
  std::vector<std::string> staleWrites;
  // Runs as the session is about to take the shared lock: where another
  // node's change may get in first.
  std::function<void()> onHold;
};

// A second session of its own, in a folder of its own.
struct OtherFolder : Together {
  void TestBody() override {}
  using Together::BusySession;
  using Together::RunSession;
  using Together::dir;
  using Together::holds;
  using Together::link;
  using Together::onHold;
};

// The hold of the shared lock (counted from 1) in which a session that
// `plays` makes `done` come true, when nobody else plays: where another
// node's work, staged just before that hold, comes as late as it can.
int HoldThatMakes(void (Together::*plays)(), const std::function<bool(const TempDir&)>& done) {
  OtherFolder alone;
  (alone.*plays)();
  int found = 0;
  alone.onHold = [&] {
    if (!found && done(alone.dir)) found = alone.holds - 1;
  };
  alone.RunSession();
  if (!found && done(alone.dir)) found = alone.holds;  // in the session's last hold
  return found;
}

TEST_F(Together, WithoutTheThirdLineOneCallerPlaysAsAlways) {
  for (const char* config : {"30\r\n3\r\n", "30\r\n3\r\n\r\n", "30\r\n3\r\n1\r\n"}) {
    SCOPED_TRACE(config);
    dir.Write("config.dat", config);
    auto other = Playing("node.use", 2, "Bob");
    DoorSysCaller("Jane Doe");
    CallerStarts();
    link.TypeWhen("Somone else is playing", "\r");
    RunSession();
    EXPECT_NE(link.TakeSent().find("Somone else is playing at the moment."), std::string::npos);
    EXPECT_FALSE(dir.Exists("game.lck"));
    EXPECT_FALSE(dir.Exists("node2.use"));
  }
}

TEST_F(Together, ASessionPlaysTheSameWithOneOrFourAllowed) {
  // The same caller, keys and draws in a second folder, one caller allowed there.
  std::string alone;
  {
    OtherFolder single;
    single.BusySession();
    EXPECT_EQ(single.RunSession(), 0);
    alone = single.link.sent;
    EXPECT_FALSE(single.dir.Exists("game.lck"));
  }
  Allow("4");
  BusySession();
  EXPECT_EQ(RunSession(), 0);
  EXPECT_EQ(link.sent, alone);
  EXPECT_NE(alone.find("Bought!"), std::string::npos);
  EXPECT_NE(alone.find("Sorting and Ranking"), std::string::npos);
  EXPECT_TRUE(dir.Exists("game.lck"));
  EXPECT_FALSE(dir.Exists("node.use"));
  EXPECT_EQ(waitsUnderLock, 0);
  EXPECT_EQ(staleWrites, std::vector<std::string>{});
}

TEST_F(Together, AnotherRoundKeepsWhatAnotherNodePaidMeanwhile) {
  dir.Write("config.dat", "1\r\n3\r\n4\r\n");  // the clock moves every second
  std::vector<PlayerRecord> players = Traders();
  players.push_back(NewCaller("Jane Doe", Today()));
  players.back().MoneyOnHand = 1000;
  WritePlayers(players);
  DoorSysCaller("Jane Doe");
  CallerStarts();
  link.TypeWhen("Another Round", "Y");
  link.TypeWhen("Another Round", "N");
  link.TypeWhen("to Continue", "\r");
  // From the first end of day on, another node pays Jane $1,000 wherever
  // it can get in.
  int paid = 0;
  onHold = [&] {
    if (link.sent.find("Another Round") == std::string::npos) return;
    PlayerFile file(*realFiles, kPlayerFile);
    PlayerRecord jane = *file.Read(4);
    jane.MoneyOnHand += 1000;
    file.Write(4, jane);
    ++paid;
  };
  EXPECT_EQ(RunSession(), 0);
  EXPECT_GT(paid, 1);
  EXPECT_EQ(Players()[3].RoundsPlayed, 2);
  EXPECT_EQ(Players()[3].MoneyOnHand, 1000 + 1000 * paid);
  EXPECT_EQ(staleWrites, std::vector<std::string>{});
  EXPECT_EQ(waitsUnderLock, 0);
}

TEST_F(Together, AWinElsewhereAtTheEndOfTheDayPaysNoInterestIntoTheNewGame) {
  dir.Write("config.dat", "1\r\n3\r\n4\r\n");
  WritePlayers(Traders());
  DoorSysCaller("Jane Doe");
  CallerStarts();
  link.TypeWhen("to Continue", "\r");
  // At the day's last prompt Bob wins on another node, and a new caller
  // takes record 4 of the new game.
  std::vector<PlayerRecord> newGame = Traders();
  newGame.push_back(NewCaller("Ned Newcomer", Today()));
  std::string newGameBytes;
  for (const auto& p : newGame) newGameBytes += p.Encode();
  clock.onWait = [&] {
    size_t last = link.sent.rfind("4:00");
    if (!newGameBytes.empty() && last != std::string::npos && link.sent.find("Money on Hand =", last) != std::string::npos) {
      dir.Write("FAME.ASC", std::string(7, ' ') + FixedText("Bob Winner", 30) + "\r\n");
      dir.Write("player.dat", newGameBytes);
      newGameBytes.clear();
    }
  };
  EXPECT_EQ(RunSession(), 0);
  EXPECT_NE(link.sent.find("Bob Winner"), std::string::npos);
  EXPECT_NE(link.sent.find(" Has Won the Game! "), std::string::npos);
  std::string expected;
  for (const auto& p : newGame) expected += p.Encode();
  EXPECT_EQ(dir.Read("player.dat"), expected);
  EXPECT_FALSE(dir.Exists("node.use"));
}

TEST_F(Together, ACallerComesInWhileFewerThanTheLimitPlay) {
  Allow("3");
  auto first = Playing("node.use", 2, "Bob");
  auto second = Playing("node3.use", 3, "Carol");
  DoorSysCaller("Jane Doe");
  CallerStarts();
  AtPrompt("");
  link.TypeWhen("For HELP : ", "");  // at the prompt: look at the places
  std::string whilePlaying;
  clock.onWait = [&] {
    if (whilePlaying.empty() && link.sent.find("Money on Hand =") != std::string::npos) whilePlaying = dir.Read("node2.use");
  };
  Quit();
  EXPECT_EQ(RunSession(), 0);
  EXPECT_EQ(whilePlaying, " 1\r\nJane Doe\r\n");
  EXPECT_FALSE(dir.Exists("node2.use"));
  EXPECT_EQ(dir.Read("node.use"), " 2\r\nBob\r\n");
  EXPECT_EQ(dir.Read("node3.use"), " 3\r\nCarol\r\n");
}

TEST_F(Together, TheCallerPastTheLimitIsRefused) {
  Allow("2");
  auto first = Playing("node.use", 2, "Bob");
  auto second = Playing("node2.use", 3, "Carol");
  DoorSysCaller("Jane Doe");
  CallerStarts();
  link.TypeWhen("Somone else is playing", "\r");
  EXPECT_EQ(RunSession(), 0);
  EXPECT_NE(link.sent.find("Somone else is playing at the moment. Please Try again in a few Minutes."),
            std::string::npos);
  EXPECT_EQ(dir.Read("node.use"), " 2\r\nBob\r\n");
  EXPECT_EQ(dir.Read("node2.use"), " 3\r\nCarol\r\n");
  EXPECT_FALSE(dir.Exists("player.dat"));
}

TEST_F(Together, TheSameTraderCannotPlayOnTwoNodes) {
  Allow("4");
  auto elsewhere = Playing("node2.use", 2, "JANE DOE");  // names match as the player file does
  DoorSysCaller("Jane Doe");
  CallerStarts();
  link.TypeWhen("already playing", "\r");
  EXPECT_EQ(RunSession(), 0);
  EXPECT_NE(link.sent.find("You are already playing on another Node. Please Try again in a few Minutes."),
            std::string::npos);
  EXPECT_EQ(link.sent.find("Stock Number"), std::string::npos);
  EXPECT_EQ(dir.Read("node2.use"), " 2\r\nJANE DOE\r\n");
  EXPECT_FALSE(dir.Exists("node.use"));  // the place it took for a moment is given back
  EXPECT_NE(dir.Read("DOOR.SYS"), "");
}

TEST_F(Together, APlaceWhoseSessionEndsWhileItIsLookedAtIsNobodys) {
  Allow("2");
  auto other = Playing("node.use", 2, "Bob");
  // Bob's session ends between this start's try of his place and its look
  // at who is there.
  files.beforeWork = [&](char op, const std::string& name, int64_t, size_t) {
    if (op == 'R' && name == "node.use" && other) {
      other->Unlink();
      other.reset();
    }
  };
  DoorSysCaller("Jane Doe");
  CallerStarts();
  Quit();
  EXPECT_EQ(RunSession(), 0);
  EXPECT_NE(link.sent.find("Stock Number"), std::string::npos);
  EXPECT_FALSE(dir.Exists("PORTICO.ERR")) << dir.Read("PORTICO.ERR");
  EXPECT_FALSE(dir.Exists("node.use"));
  EXPECT_FALSE(dir.Exists("node2.use"));
}

TEST_F(Together, APlaceLeftByADeadSessionIsTakenOver) {
  Allow("2");
  dir.Write("node.use", " 2\r\nJane Doe\r\n");  // nobody holds it: that session died
  auto other = Playing("node2.use", 3, "Bob");
  DoorSysCaller("Jane Doe");
  CallerStarts();
  Quit();
  EXPECT_EQ(RunSession(), 0);
  EXPECT_NE(link.sent.find("Stock Number"), std::string::npos);
  EXPECT_FALSE(dir.Exists("node.use"));
}

TEST_F(Together, AWinOnAnotherNodeEndsThisSessionPolitely) {
  Allow("4");
  WritePlayers(Traders());
  DoorSysCaller("Jane Doe");
  CallerStarts();
  // While this caller looks at the status, Bob wins on another node: his
  // session records the win and starts the game again.
  processes.onRun = [this](const FakeProcesses::Call&) {
    dir.Write("FAME.ASC", std::string(31, ' ') + "HALL OF FAME\r\n" + std::string(75, '-') + "\r\n\r\n" +
                              std::string(7, ' ') + FixedText("Bob Winner", 30) + "\r\n");
    ::unlink(dir.File("player.dat").c_str());
    return std::optional<int>(0);
  };
  AtPrompt("X");
  for (int i = 0; i < 4; ++i) link.TypeWhen("to Continue", "\r");
  EXPECT_EQ(RunSession(), 0);
  EXPECT_NE(link.sent.find("Bob Winner"), std::string::npos);
  EXPECT_NE(link.sent.find(" Has Won the Game! "), std::string::npos);
  EXPECT_FALSE(dir.Exists("node.use"));
  EXPECT_NE(dir.Read("DOOR.SYS"), "");
  // Nothing of the old game is written into the new one.
  EXPECT_FALSE(dir.Exists("player.dat") && dir.Read("player.dat").find("Jane Doe") != std::string::npos);
}


// --- A caller killed inside a group of writes --------------------------------

// Dee, on another node, bought Sam's block of 10 AUTOX for $500 and died
// inside the group: its journal is there, and each test writes those of
// its records that reached the files before the death.
struct DeadBuyer {
  std::vector<PlayerRecord> players;  // 4 Jane, 5 Sam (seller), 6 Dee (buyer)
  TradeRecord offer;
  std::vector<JournalWrite> group;
};

// The game of four in which that happened, with `caller` coming in.
DeadBuyer Together::DeeBoughtSamsBlock(const std::string& caller) {
  const int32_t today = Today();
  DeadBuyer d;
  for (auto name : kComputerTraders) d.players.push_back(NewComputerTrader(name));
  for (const char* name : {"Jane Doe", "Sam Seller", "Dee Buyer"}) {
    d.players.push_back(NewCaller(name, today));
    d.players.back().MoneyOnHand = 1000;
  }
  d.offer.StockNumber = 1;
  d.offer.Abbreviation = FixedText("AUTOX", 6);
  d.offer.SellerRecord = 5;
  d.offer.AskingPrice = 500;
  d.offer.BlockShares = 10;
  d.offer.ExpiryDay = today + 30;
  PlayerRecord sam = d.players[4], dee = d.players[5];
  sam.MoneyOnHand += 500;
  dee.MoneyOnHand -= 500;
  dee.Shares[0] += 10;
  TradeRecord closed = d.offer;
  closed.Abbreviation = FixedText("DELETE", 6);
  d.group = {{kPlayerFile, 4 * PlayerRecord::kSize, sam.Encode()},
             {kPlayerFile, 5 * PlayerRecord::kSize, dee.Encode()},
             {kTradeFile, 0, closed.Encode()}};
  Allow("4");
  WritePlayers(d.players);
  dir.Write("trade.dat", d.offer.Encode());
  DoorSysCaller(caller);
  CallerStarts();
  return d;
}

TEST_F(Together, AGroupADeadCallerLeftHalfDoneIsFinishedBeforeAnotherBuysTheSameBlock) {
  DeadBuyer dead = DeeBoughtSamsBlock("Jane Doe");
  AtPrompt("A");
  link.TypeWhen("]uit", "B");
  link.TypeWhen("to Continue", "\r");
  link.TypeWhen("to Continue", "\r");
  Quit();
  // While Jane looks at the block, Dee's session dies inside its purchase:
  // Sam is paid, Dee not yet charged, the block still on the board.
  AtHoldAfter("]uit", [&] {
    realFiles->ReplaceWhole(kJournalFile, EncodeJournal(dead.group));
    realFiles->WriteAt(kPlayerFile, dead.group[0].offset, dead.group[0].bytes);
  });
  EXPECT_EQ(RunSession(), 0);
  ASSERT_EQ(staged, 1);
  EXPECT_NE(link.sent.find("That Block is no longer for Sale!"), std::string::npos);
  std::vector<PlayerRecord> now = Players();
  EXPECT_EQ(now[3].MoneyOnHand, 1000);   // Jane bought nothing
  EXPECT_EQ(now[4].MoneyOnHand, 1500);   // Sam paid once
  EXPECT_EQ(now[5].MoneyOnHand, 500);    // Dee charged
  EXPECT_EQ(now[5].Shares[0], 10);
  EXPECT_FALSE(dir.Exists(kJournalFile));
}

TEST_F(Together, AJournalADeadCallerLeftIsGoneBeforeTheSellerBanksSoNoStartUndoesIt) {
  DeadBuyer dead = DeeBoughtSamsBlock("Sam Seller");
  AtPrompt("D");
  link.TypeWhen("Into Bank", "1200\r");
  Quit();
  // Dee's session wrote every record of its purchase and died before it
  // removed the journal; Sam then banks what he was paid.
  AtHoldAfter("Into Bank", [&] {
    realFiles->ReplaceWhole(kJournalFile, EncodeJournal(dead.group));
    for (const JournalWrite& w : dead.group) realFiles->WriteAt(w.file, w.offset, w.bytes);
  });
  EXPECT_EQ(RunSession(), 0);
  ASSERT_EQ(staged, 1);
  EXPECT_FALSE(dir.Exists(kJournalFile));
  EXPECT_FALSE(ReplayJournal(*realFiles));  // the next start has nothing to undo
  std::vector<PlayerRecord> now = Players();
  EXPECT_EQ(now[4].MoneyInBank, dead.players[4].MoneyInBank + 1200);
  EXPECT_EQ(now[4].MoneyOnHand, 300);
}


// --- Another node's changes while this caller answers ------------------------

// Another node's market move takes AUTOX (stock 1) from 30 to 104 while
// the caller answers how many to buy or sell: asked again, traded at 104.
class PriceMoves : public Together, public ::testing::WithParamInterface<bool> {};

TEST_P(PriceMoves, WhileTheCallerAnswersIsAskedAgainAndTradedAtTheNewPrice) {
  const bool buy = GetParam();
  const char* question = buy ? "Wish To Purchase" : "Shares To Sell";
  Allow("4");
  std::vector<PlayerRecord> players = Traders();
  players.push_back(NewCaller("Jane Doe", Today()));
  players.back().MoneyOnHand = 1000;
  players.back().Shares[0] = 10;
  WritePlayers(players);
  DoorSysCaller("Jane Doe");
  CallerStarts();
  AtPrompt(buy ? "B" : "S");
  link.TypeWhen("From Above List", "1\r");
  link.TypeWhen(question, "5\r");
  link.TypeWhen("to Continue", "\r");
  link.TypeWhen(question, "5\r");
  Quit();
  AtHoldAfter(question, [&] {
    StockFile stocks(*realFiles, kStocksFile);
    StockRecord autox = *stocks.Read(1);
    autox.Current = 104;
    stocks.Write(1, autox);
  });
  EXPECT_EQ(RunSession(), 0);
  EXPECT_EQ(staged, 1);
  EXPECT_NE(link.sent.find("The Price Moved to "), std::string::npos);
  EXPECT_NE(link.sent.find("$104"), std::string::npos);
  EXPECT_EQ(Players()[3].MoneyOnHand, buy ? 1000 - 5 * 104 : 1000 + 5 * 104);
  EXPECT_EQ(Players()[3].Shares[0], buy ? 15 : 5);
}

INSTANTIATE_TEST_SUITE_P(BuyAndSell, PriceMoves, ::testing::Bool());

TEST_F(Together, ABlockMovedOnTheBoardByAnotherStartIsStillBoughtAsShown) {
  Allow("4");
  std::vector<PlayerRecord> players = Traders();
  for (const char* name : {"Jane Doe", "Sam Seller"}) {
    players.push_back(NewCaller(name, Today()));
    players.back().MoneyOnHand = 1000;
  }
  WritePlayers(players);
  TradeRecord first, second;
  first.StockNumber = second.StockNumber = 1;
  first.Abbreviation = second.Abbreviation = FixedText("AUTOX", 6);
  first.SellerRecord = second.SellerRecord = 5;
  first.AskingPrice = 300;
  second.AskingPrice = 400;
  first.BlockShares = second.BlockShares = 7;
  first.ExpiryDay = second.ExpiryDay = Today() + 30;
  dir.Write("trade.dat", first.Encode() + second.Encode());
  DoorSysCaller("Jane Doe");
  CallerStarts();
  AtPrompt("A");
  link.TypeWhen("]uit", "N");
  link.TypeWhen("]uit", "B");
  link.TypeWhen("Bought!", "");
  link.TypeWhen("to Continue", "\r");
  link.TypeWhen("to Continue", "\r");
  Quit();
  // While Jane looks at the second block, the first is bought on another
  // node and a third caller's start compacts the board: hers is first now.
  AtHoldAfter("Asking Price for Block of Stocks :  400", [&] {
    dir.Write("trade.dat", second.Encode());
  });
  EXPECT_EQ(RunSession(), 0);
  ASSERT_EQ(staged, 1);
  EXPECT_EQ(link.sent.find("That Block is no longer for Sale!"), std::string::npos);
  EXPECT_EQ(Players()[3].MoneyOnHand, 600);
  EXPECT_EQ(Players()[3].Shares[0], 7);
  EXPECT_EQ(Players()[4].MoneyOnHand, 1400);
  EXPECT_TRUE(TradeFile(*realFiles, kTradeFile).Read(1)->Closed());
}


// --- Wins and new games while this caller comes in or plays ------------------

// Bob wins on another node: his name goes into the hall of fame and the game
// starts again without a player file.
void BobWins(const TempDir& dir, const std::string& name = "Bob Winner") {
  dir.Write("FAME.ASC", std::string(31, ' ') + "HALL OF FAME\r\n" + std::string(75, '-') + "\r\n\r\n" +
                            std::string(7, ' ') + FixedText(name, 30) + "\r\n");
  ::unlink(dir.File("player.dat").c_str());
}

TEST_F(Together, AWinWhileAReturningCallerIsAskedForTheHighScoresEndsTheSessionPolitely) {
  ReturningCallerAsksForTheHighScores();
  AtHoldAfter("High Scores", [&] {
    BobWins(dir);
  });
  EXPECT_EQ(RunSession(), 0);
  ASSERT_EQ(staged, 1);
  EXPECT_NE(link.sent.find("Bob Winner"), std::string::npos);
  EXPECT_NE(link.sent.find(" Has Won the Game! "), std::string::npos);
  EXPECT_EQ(dir.Read("PORTICO.ERR"), "");
}

// The winner's name as an older version kept it in the hall of fame, control
// bytes and all: this caller's terminal gets none of them.
TEST_F(Together, AnotherCallersWinIsToldWithoutTheControlBytesOfTheName) {
  ReturningCallerAsksForTheHighScores();
  AtHoldAfter("High Scores", [&] { BobWins(dir, "Bob\x1b]0;owned\x07Winner\x1b[5m"); });
  EXPECT_EQ(RunSession(), 0);
  ASSERT_EQ(staged, 1);
  EXPECT_NE(link.sent.find(" Congratulations! \x1b[0;37;40m\x1b[1;19f\x1b[1;36;40mBob?]0;owned?Winner?[5m"
                           "\x1b[0;37;40m\x1b[1;42f\x1b[1;36;40m Has Won the Game! "),
            std::string::npos);
  EXPECT_EQ(link.sent.find("Bob\x1b"), std::string::npos);
  EXPECT_EQ(link.sent.find("owned\x07"), std::string::npos);
}

TEST_F(Together, ANewCallerNeverTakesAComputerTradersPlaceInTheGameAWinStarted) {
  // Bob wins just before the hold in which Jane's record is added: after
  // she was looked up and not found.
  const int added = HoldThatMakes(&Together::NewCallerComesIn, [](const TempDir& d) {
    return d.Exists("player.dat") && d.Read("player.dat").find("Jane Doe") != std::string::npos;
  });
  ASSERT_GT(added, 1);
  NewCallerComesIn();
  std::vector<std::vector<PlayerRecord>> seen;
  onHold = [&] {
    if (holds == added) BobWins(dir);
    if (holds > added && dir.Exists("player.dat")) seen.push_back(Players());
  };
  EXPECT_EQ(RunSession(), 0);
  ASSERT_FALSE(seen.empty());
  for (const auto& players : seen) {
    ASSERT_GE(players.size(), kComputerTraders.size());
    for (size_t i = 0; i < kComputerTraders.size(); ++i) EXPECT_EQ(TrimRight(players[i].Name), kComputerTraders[i]);
  }
}

TEST_F(Together, OfTwoWinsAtOnceTheLaterSessionShowsTheFirstWinner) {
  // Bob's win is recorded just before the hold in which Jane's would be:
  // after her session found her over the mark.
  const int recorded = HoldThatMakes(&Together::RichCallerPlays, [](const TempDir& d) { return d.Exists("FAME.ASC"); });
  ASSERT_GT(recorded, 1);
  RichCallerPlays();
  onHold = [&] {
    if (holds == recorded) BobWins(dir);
  };
  EXPECT_EQ(RunSession(), 0);
  const size_t shown = link.sent.find(" Congratulations! ");
  ASSERT_NE(shown, std::string::npos);
  EXPECT_NE(link.sent.find("Bob Winner", shown), std::string::npos);
  EXPECT_EQ(link.sent.find("Jane Doe", shown), std::string::npos);
  EXPECT_EQ(dir.Read("FAME.ASC").find("Jane Doe"), std::string::npos);
}

TEST_F(Together, ANewGameTheSysopStartsIsToldAsSuch) {
  ReturningCallerStarts();
  AtPrompt("D");
  link.TypeWhen("Into Bank", "1\r");
  for (int i = 0; i < 3; ++i) link.TypeWhen("to Continue", "\r");
  // The README's way to a new game: player.dat removed, the hall of fame kept.
  AtHoldAfter("Into Bank", [&] {
    ::unlink(dir.File("player.dat").c_str());
  });
  EXPECT_EQ(RunSession(), 0);
  ASSERT_EQ(staged, 1);
  EXPECT_NE(link.sent.find(" The SysOp has Restarted the Game! "), std::string::npos);
  EXPECT_EQ(link.sent.find("Has Won the Game!"), std::string::npos);
}


// --- A stalled holder of the game's lock --------------------------------------

// Another session holds the game's lock and does not let go (stalled in a
// flush, say) from Jane's deposit on.
struct Stalled : Together {
  void StallAtTheDeposit() {
    Allow("4");
    WritePlayers(Traders());
    DoorSysCaller("Jane Doe");
    CallerStarts();
    AtPrompt("D");
    link.TypeWhen("Into Bank", "1\r");
    onHold = [this] {
      if (stalled >= 0 || link.sent.find("Into Bank") == std::string::npos) return;
      stalled = ::open(dir.File("game.lck").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(stalled, LOCK_EX | LOCK_NB), 0);
      if (hangUp) hangup.At(clock.Millis());
    };
  }
  ~Stalled() override {
    if (stalled >= 0) ::close(stalled);
    ::unsetenv("PORTICO_LOCK_WAIT");
  }
  int stalled = -1;
  bool hangUp = false;
};

TEST_F(Stalled, ACallerWhoHangsUpWhileAnotherHoldsTheLockIsLetGo) {
  hangUp = true;
  StallAtTheDeposit();
  EXPECT_EQ(RunSession(), 0);
  EXPECT_GE(stalled, 0);
  EXPECT_FALSE(dir.Exists("node.use"));
  EXPECT_EQ(dir.Read("PORTICO.ERR"), "");
}

TEST_F(Stalled, TheWaitForALockNeverLetGoEndsAfterTheSysopsBoundWithTheReason) {
  ::setenv("PORTICO_LOCK_WAIT", "0.3", 1);
  StallAtTheDeposit();
  EXPECT_EQ(RunSession(), 1);
  EXPECT_GE(stalled, 0);
  EXPECT_FALSE(dir.Exists("node.use"));
  EXPECT_NE(dir.Read("PORTICO.ERR").find("game.lck: another program held this lock for 0.3 s, longer than a wait may "
                                         "last (PORTICO_LOCK_WAIT); gave up waiting"),
            std::string::npos)
      << dir.Read("PORTICO.ERR");
  EXPECT_EQ(Players()[3].MoneyInBank, NewCaller("Jane Doe", Today()).MoneyInBank);  // nothing done
}


// --- config.dat's third line changed while callers play -----------------------

TEST_F(Together, WithTheThirdLineGoneNobodyComesInBesideThoseStillPlaying) {
  WritePlayers(Traders());
  auto other = Playing("node2.use", 3, "Jane Doe");  // came in while four were allowed
  DoorSysCaller("Jane Doe");
  CallerStarts();
  link.TypeWhen("to Continue", "\r");
  EXPECT_EQ(RunSession(), 0);
  EXPECT_NE(link.sent.find("Somone else is playing at the moment."), std::string::npos);
  EXPECT_EQ(link.sent.find("Stock Number"), std::string::npos);
  EXPECT_FALSE(dir.Exists("node.use"));
}

TEST_F(Together, WithTheThirdLineBackNobodyComesInBesideTheOneCallerPlaying) {
  Allow("4");
  WritePlayers(Traders());
  auto alone = realFiles->TryLock("node.use", " 3\r\n");  // came in while one was allowed
  DoorSysCaller("Jane Doe");
  CallerStarts();
  link.TypeWhen("to Continue", "\r");
  EXPECT_EQ(RunSession(), 0);
  EXPECT_NE(link.sent.find("Somone else is playing at the moment."), std::string::npos);
  EXPECT_EQ(link.sent.find("Stock Number"), std::string::npos);
  EXPECT_FALSE(dir.Exists("node2.use"));
}

}  // namespace
}  // namespace vx::test

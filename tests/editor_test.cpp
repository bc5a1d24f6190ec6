/*
 * Drives the stock editor with scripted answers and compares what it leaves behind: the exact
 * bytes of stocks.dat and the text it printed. Small helpers build the expected tables byte by
 * byte, without using the editor's own record code. The fixture puts a file system that can watch
 * or fail operations around a real one in a temporary folder. A test seeds the table, calls Run,
 * then checks Stocks() and output, which the next Run replaces. The last test starts the built
 * program in a child process instead.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/editor.h"
#include "platform/files.h"
#include "support/fakes.h"

namespace vx {
namespace {

using test::FaultyFileSystem;
using test::TempDir;

// Low byte first: 40 becomes 28 00 and 32767 becomes FF 7F in hex. The braces build a string of
// exactly two bytes, so a zero byte is kept and does not end the text.
std::string Le16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// One stocks.dat record spelled out byte by byte.
std::string Rec(std::string abbr6, int kind, std::string pct4, int low, int high, int last, int current) {
  // The fields add up to 6 + 2 + 4 + 4 * 2 = 20 bytes. Nothing here pads or checks, so abbr6 must
  // be six bytes and pct4 four, or each later field shifts.
  return abbr6 + Le16(kind) + pct4 + Le16(low) + Le16(high) + Le16(last) + Le16(current);
}

// A record as the editor writes it: change "1", every price the same.
std::string Entered(std::string abbr6, int kind, int price) { return Rec(abbr6, kind, "1   ", price, price, price, price); }

// Stock k of a seeded table: distinct fields, as the market leaves them.
std::string Seeded(int k) {
  // Gives six characters for k from 0 to 899, which covers the small tables used here.
  std::string abbr = "STK" + std::to_string(100 + k);
  // Stock 3 becomes STK103, kind 4, low 3, high 103, last 53, current 63. The literal outputs
  // below are worked out from this formula, so a change here must be carried into them.
  return Rec(abbr.substr(0, 6), (k % 7) + 1, "+12 ", k, 100 + k, 50 + k, 60 + k);
}

// Writes the records in the order given, so the list {1, 3} is what a table of three looks like
// after record 2 is deleted.
std::string Table(std::vector<int> ks) {
  std::string out;
  for (int k : ks) out += Seeded(k);
  return out;
}

// Numbering starts at 1, so record number n in the editor is Seeded(n) until something is edited
// or deleted.
std::string TableOf(int n) {
  std::vector<int> ks;
  for (int k = 1; k <= n; ++k) ks.push_back(k);
  return Table(ks);
}

// Counts matches that do not overlap, because the search resumes after the whole match. The part
// must not be empty: the position would then never advance and the loop would not end.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The line end after the final "? " belongs to piped mode, where it closes the prompt's line. On a
// terminal it is absent, so TerminalDialogue spells out its own menu.
const std::string kMenu =
    "[1] Add New Stock\n[2] Edit a Record Number\n[3] List Stock Records\n[4] Delete Stock Record\n[5] Quit\n\n? \n";

// The questions of add and edit, piped input (each answer ends its line).
const std::string kStockQuestions =
    "Stock Abbreviation (6 characters long) : \n"
    "\nStock Kind :\n\n1 - Auto\n2 - Energy\n3 - Utility\n4 - Electronics\n5 - Service\n6 - Retail\n7 - Financial\n\n"
    "\n"
    "Current Price : \n\n? \n";

// The member order matters: real is built from the path of dir, and files refers to *real.
// Construction follows the declarations, and destruction runs backwards, so each object outlives
// the one that depends on it.
class EditorTest : public ::testing::Test {
 protected:
  // The wrapper gets a reference, not ownership; real keeps the underlying file system alive for
  // as long as files uses it.
  EditorTest() : real(MakePosixFileSystem(dir.path())), files(*real) {}

  // One call is a whole editor session, from the first menu to the exit, and returns the editor's
  // status. Tables carry over between calls in the same test, but output holds the latest session
  // alone.
  int Run(const std::string& script, bool terminal = false) {
    std::istringstream in(script);
    std::ostringstream out;
    int status = StockEditor(files, in, out, terminal);
    output = out.str();
    return status;
  }
  // Reads through the folder, not through the wrapped file system, so an injected failure or a
  // hook does not affect the check.
  std::string Stocks() const { return dir.Read("stocks.dat"); }

  TempDir dir;
  std::unique_ptr<FileSystem> real;
  FaultyFileSystem files;
  std::string output;
};

// While several callers play, each change of the table is made holding the
// game's lock, so a market step of a session cannot read a stock before the
// edit and write it back after.
TEST_F(EditorTest, EveryChangeHoldsTheGamesLockWhileCallersPlay) {
  dir.Write("stocks.dat", TableOf(3));
  // The lock file has to exist before the run, since the hook below opens it without O_CREAT.
  dir.Write("game.lck", "");
  std::vector<std::string> unlocked;
  // Runs just before the file operation it is told about, which is the moment at which the lock
  // must already be held.
  files.beforeWork = [&](char op, const std::string& name, int64_t offset, size_t) {
    if (op != 'w' || name != "stocks.dat") return;
    // A fresh open is essential: flock ties a lock to the open file description, so this second
    // one conflicts with the editor's lock even inside the same process.
    int fd = ::open(dir.File("game.lck").c_str(), O_RDONLY | O_CLOEXEC);
    // Getting the lock proves nobody held it, so the write is noted with its offset for the
    // failure message. LOCK_NB makes the attempt return at once; a blocking one would wait for a
    // lock held by this very thread.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) unlocked.push_back("write at " + std::to_string(offset));
    ::close(fd);
  };
  // Covers both ways of writing: an edit in place of record 2, then a new record added at the end.
  // The n declines another stock and 5 quits.
  EXPECT_EQ(Run("2\n2\nEDT\n3\n70\n1\nNEW\n2\n40\nn\n5\n"), 0);
  EXPECT_EQ(Stocks(), Seeded(1) + Entered("EDT   ", 3, 70) + Seeded(3) + Entered("NEW   ", 2, 40));
  EXPECT_EQ(unlocked, std::vector<std::string>{});
}

TEST_F(EditorTest, AddTakesASixteenthStockButNoSeventeenth) {
  dir.Write("stocks.dat", TableOf(15));
  EXPECT_EQ(Run("1\nNEW\n2\n40\nn\n5\n"), 0);
  EXPECT_EQ(Stocks(), TableOf(15) + Entered("NEW   ", 2, 40));
  // The count is the one before the new stock is added, hence 15 and not 16.
  EXPECT_NE(output.find("There are 15 Stock Records.\n"), std::string::npos);

  // With 16 the menu comes straight back: the next line is a menu choice.
  EXPECT_EQ(Run("1\n5\n"), 0);
  EXPECT_EQ(Stocks(), TableOf(15) + Entered("NEW   ", 2, 40));
  // Two menus and nothing between them: a full table gives no count and no question, so the 5 is
  // read as a menu choice.
  EXPECT_EQ(output, kMenu + kMenu);
}

// No table is seeded here, so the add also has to work without an existing stocks.dat.
TEST_F(EditorTest, NewStockAtFortyIsStoredWithEveryPriceFortyAndChangeOne) {
  EXPECT_EQ(Run("1\nACME\n4\n40\nn\n5\n"), 0);
  EXPECT_EQ(Stocks(), Rec("ACME  ", 4, "1   ", 40, 40, 40, 40));
}

TEST_F(EditorTest, LinesEndingInCrLfReadAsTheirText) {
  dir.Write("stocks.dat", TableOf(2));
  // If the carriage return stayed in the text, ACME would be stored with a fifth character, and N
  // and Q would not match their one-letter answers.
  EXPECT_EQ(Run("1\r\nACME\r\n4\r\n40\r\nN\r\n3\r\nQ\r\n5\r\n"), 0);
  EXPECT_EQ(Stocks(), TableOf(2) + Entered("ACME  ", 4, 40));
  // Q ended the listing after the first record.
  EXPECT_EQ(Occurrences(output, "Press Enter to continue"), 1u);
}

// The menu count tells apart two outcomes that leave the same table. After n the menu is shown a
// second time, and SECOND is then an unknown choice that ends the program; after maybe the program
// ends with the first menu alone.
TEST_F(EditorTest, AnswerToEnterAnother) {
  struct Case {
    std::string answer;
    std::string stocks;
    size_t menus;
  };
  // The same lines follow each answer: another stock, or menu choices.
  const std::string rest = "SECOND\n2\n50\nn\n5\n";
  // FIRST is expected for every answer, because the record is stored before the question is asked.
  const std::string first = Entered("FIRST ", 1, 10);
  const Case cases[] = {
      {"y", first + Entered("SECOND", 2, 50), 2},
      {"Y", first + Entered("SECOND", 2, 50), 2},
      {"", first, 2},  // back to the menu, where SECOND ends the program
      {"n", first, 2},
      {"N", first, 2},
      {"maybe", first, 1},  // ends the program at once
      {"yes", first, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("answer '" + c.answer + "'");
    dir.Write("stocks.dat", "");
    EXPECT_EQ(Run("1\nFIRST\n1\n10\n" + c.answer + "\n" + rest), 0);
    EXPECT_EQ(Stocks(), c.stocks);
    EXPECT_EQ(Occurrences(output, kMenu), c.menus);
  }
  // Looks at the last case, yes, since Run replaced the earlier outputs. The prompt and its line
  // end are 16 characters, so nothing may follow the question.
  EXPECT_EQ(output.substr(output.size() - 16), "Enter Another? \n");
}

// The text is taken as typed: a leading space counts towards the six, and an empty answer is
// accepted and stored as six spaces.
TEST_F(EditorTest, AbbreviationIsCutOrPaddedToSix) {
  const std::pair<std::string, std::string> cases[] = {
      {"ABCDEFGHIJ", "ABCDEF"}, {"ABCDEF", "ABCDEF"}, {"X", "X     "}, {"", "      "}, {" A B", " A B  "}};
  for (const auto& [typed, stored] : cases) {
    SCOPED_TRACE("typed '" + typed + "'");
    dir.Write("stocks.dat", "");
    EXPECT_EQ(Run("1\n" + typed + "\n3\n20\nn\n5\n"), 0);
    EXPECT_EQ(Stocks(), Entered(stored, 3, 20));
  }
}

// The third-row limit counts characters: the second name has nine, two of them two bytes long in
// UTF-8, and its first six become six single bytes. The literals are split after an escape where
// the next letter, such as B, would otherwise be read as another hex digit.
TEST_F(EditorTest, AbbreviationsAreStoredInCodePage437AndShownBack) {
  // Typed on a UTF-8 console; cut after six characters, not six bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"\xC3\x9C" "BERAG", "\x9A" "BERAG"},
      {"\xC3\x89" "T\xC3\x89" "SUPERB", "\x90T\x90SUP"},
      {"\xE2\x96\x91\xE2\x96\x92", "\xB0\xB1    "},
  };
  for (const auto& [typed, stored] : cases) {
    SCOPED_TRACE("typed '" + typed + "'");
    dir.Write("stocks.dat", "");
    EXPECT_EQ(Run("1\n" + typed + "\n3\n20\nn\n5\n"), 0);
    EXPECT_EQ(Stocks(), Entered(stored, 3, 20));
  }

  // A character without a code page 437 form is refused and asked again.
  dir.Write("stocks.dat", "");
  // The euro sign has no code page 437 form, so EURO answers the repeated question and the
  // remaining lines stay in step.
  EXPECT_EQ(Run("1\n\xE2\x82\xAC" "URO\nEURO\n3\n20\nn\n5\n"), 0);
  EXPECT_EQ(Stocks(), Entered("EURO  ", 3, 20));
  EXPECT_EQ(output, kMenu + "There are 0 Stock Records.\n" + "Stock Abbreviation (6 characters long) : \n" +
                        "Please use only characters of the PC character set (code page 437).\n" + kStockQuestions +
                        "\nEnter Another? \n" + kMenu);

  // The stored bytes are shown back as the console's UTF-8.
  dir.Write("stocks.dat", Rec("\x9A" "BERAG", 1, "+3  ", 10, 30, 20, 25));
  EXPECT_EQ(Run("3\nq\n5\n"), 0);
  EXPECT_EQ(output, kMenu + "Listing all Stock files...\n" +
                        " Stock Abbreviation : \xC3\x9C" "BERAG\n Stock Type : \n 1 \n Percent Change : +3  \n"
                        " Low :  10 \n High :  30 \n Last :  20 \n Current Price :  25 \n"
                        "Press Enter to continue... or Q to Quit \n" +
                        kMenu);
}

TEST_F(EditorTest, EditReplacesOnlyTheChosenRecord) {
  dir.Write("stocks.dat", TableOf(5));
  // An edit does not ask for another stock, so the 5 after the price is already a menu choice.
  EXPECT_EQ(Run("2\n3\nNEWABC\n6\n75\n5\n"), 0);
  // The whole record is replaced, not just the typed fields: the change goes from "+12 " to "1   "
  // and all four prices become 75.
  EXPECT_EQ(Stocks(), Table({1, 2}) + Entered("NEWABC", 6, 75) + Table({4, 5}));
  const std::string expected = kMenu + "Number of Record to edit: \n" +
                               " Stock Abbreviation : STK103\n Stock Type : \n 4 \n Percent Change : +12 \n"
                               " Low :  3 \n High :  103 \n Last :  53 \n Current Price :  63 \n"
                               "There are 5 Stock Records.\nEditing Record Number  3 \n" +
                               kStockQuestions + "\nSaving...\n" + kMenu;
  EXPECT_EQ(output, expected);
}

TEST_F(EditorTest, DeleteTwoOfFiveRenumbersTheRest) {
  dir.Write("stocks.dat", TableOf(5));
  EXPECT_EQ(Run("4\n2\n5\n"), 0);
  EXPECT_EQ(Stocks(), Table({1, 3, 4, 5}));
  // The remaining records are first written to this scratch file, which is then renamed over the
  // table; after a successful delete it must be gone.
  EXPECT_FALSE(dir.Exists("stocks.$$$"));
  EXPECT_EQ(output, kMenu + "Number of Record to Delete: \nDeleting record number  2 \nDone\n" + kMenu);
}

TEST_F(EditorTest, DeleteEdgesOfTheTable) {
  struct Case {
    int stocks, number;
    std::string after;
  };
  // First, last and sole record. Deleting the sole one must leave an empty table file, not remove
  // the file.
  const Case cases[] = {{5, 1, Table({2, 3, 4, 5})}, {5, 5, TableOf(4)}, {1, 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE("delete " + std::to_string(c.number) + " of " + std::to_string(c.stocks));
    dir.Write("stocks.dat", TableOf(c.stocks));
    EXPECT_EQ(Run("4\n" + std::to_string(c.number) + "\n5\n"), 0);
    EXPECT_TRUE(dir.Exists("stocks.dat"));
    EXPECT_EQ(Stocks(), c.after);
  }
}

TEST_F(EditorTest, DeleteKeepsTheTablesSpelling) {
  dir.Write("STOCKS.DAT", TableOf(3));
  EXPECT_EQ(Run("4\n2\n5\n"), 0);
  EXPECT_EQ(dir.Read("STOCKS.DAT"), Table({1, 3}));
  // A second file under the lower-case name would mean the replacement was not renamed over the
  // name found in the folder.
  EXPECT_FALSE(dir.Exists("stocks.dat"));
}

// The sysop may run the editor as root: the new table keeps the owner, group
// and mode of the one it replaces, and a link planted as the scratch file is
// removed, never written through.
TEST_F(EditorTest, DeleteKeepsTheTablesOwnerAndWritesThroughNoLink) {
  TempDir outside;
  outside.Write("victim", "not the game's\n");
  dir.Write("stocks.dat", TableOf(3));
  // Set explicitly because the umask may have removed the group write bit when the file was
  // created.
  ASSERT_EQ(::chmod(dir.File("stocks.dat").c_str(), 0664), 0);
  // Giving a file to another user needs root. Without it the ownership checks still run, but
  // against the ids the file was created with.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(dir.File("stocks.dat").c_str(), 1234, 2345), 0);
  }
  // Opening the scratch name for writing without removing the link first would overwrite victim,
  // which lies in another folder.
  ASSERT_EQ(::symlink(outside.File("victim").c_str(), dir.File("stocks.$$$").c_str()), 0);
  struct stat before{}, after{};
  ASSERT_EQ(::stat(dir.File("stocks.dat").c_str(), &before), 0);
  EXPECT_EQ(Run("4\n2\n5\n"), 0);
  EXPECT_EQ(Stocks(), Table({1, 3}));
  EXPECT_EQ(outside.Read("victim"), "not the game's\n");
  // Uses lstat so that a link renamed into the table's place would show up as a link; stat would
  // follow it and report its target.
  ASSERT_EQ(::lstat(dir.File("stocks.dat").c_str(), &after), 0);
  EXPECT_TRUE(S_ISREG(after.st_mode));
  EXPECT_EQ(after.st_mode & 07777, 0664u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_FALSE(dir.Exists("stocks.$$$"));
}

TEST_F(EditorTest, RefusedAnswersAreAskedAgain) {
  struct Case {
    std::string name;
    std::string script;
    std::string message;
    size_t refusals;
    std::string after;
  };
  // The upper limit is the current number of records, 5 for the table seeded in every case.
  const std::string recordMessage = "No such record; enter a number from 1 to 5 \n";
  const std::string kindMessage = "Please enter a Kind from 1 to 7.\n";
  const std::string priceMessage = "Please enter a price from 1 to 32767.\n";
  // Each script gives the bad answers first and a good one last, so the count of refusals equals
  // the number of bad lines. Prices are rounded before the range check: 0.4 becomes 0 and is
  // refused, 1.5 becomes 2 and is stored. 32767 is the largest value a signed 16-bit field holds.
  const Case cases[] = {
      {"edit record 0, 6, -1", "2\n0\n6\n-1\n2\nED\n1\n9\n5\n", recordMessage, 3,
       Table({1}) + Entered("ED    ", 1, 9) + Table({3, 4, 5})},
      {"edit record not a number", "2\nabc\n\n5\nED\n1\n9\n5\n", recordMessage, 2,
       TableOf(4) + Entered("ED    ", 1, 9)},
      {"delete record 0, 6", "4\n0\n6\n3\n5\n", recordMessage, 2, Table({1, 2, 4, 5})},
      {"kind 0, 8, -3", "1\nKD\n0\n8\n-3\n7\n30\nn\n5\n", kindMessage, 3, TableOf(5) + Entered("KD    ", 7, 30)},
      {"kind empty", "1\nKD\n\n1\n30\nn\n5\n", kindMessage, 1, TableOf(5) + Entered("KD    ", 1, 30)},
      {"price 0, 32768, -5, abc", "1\nPR\n2\n0\n32768\n-5\nabc\n32767\nn\n5\n", priceMessage, 4,
       TableOf(5) + Entered("PR    ", 2, 32767)},
      {"price 0.4 rounds to 0, 1.5 to 2", "1\nPR\n2\n0.4\n1.5\nn\n5\n", priceMessage, 1,
       TableOf(5) + Entered("PR    ", 2, 2)},
      {"edit price", "2\n1\nPR\n2\n40000\n1\n5\n", priceMessage, 1, Entered("PR    ", 2, 1) + Table({2, 3, 4, 5})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("stocks.dat", TableOf(5));
    EXPECT_EQ(Run(c.script), 0);
    EXPECT_EQ(Stocks(), c.after);
    EXPECT_EQ(Occurrences(output, c.message), c.refusals);
    // Also shows that each refusal used up exactly one line; otherwise the final 5 would not have
    // been left for the menu.
    EXPECT_EQ(output.substr(output.size() - kMenu.size()), kMenu);  // ended through the menu
  }
}

TEST_F(EditorTest, RecordRefusalAsksTheSameQuestionAgain) {
  dir.Write("stocks.dat", TableOf(2));
  EXPECT_EQ(Run("4\n7\n1\n5\n"), 0);
  EXPECT_EQ(output, kMenu +
                        "Number of Record to Delete: \n"
                        "No such record; enter a number from 1 to 2 \n"
                        "Number of Record to Delete: \n"
                        "Deleting record number  1 \nDone\n" +
                        kMenu);
}

TEST_F(EditorTest, EditOrDeleteOnAnEmptyTableGoesBackToTheMenu) {
  // The explicit std::string type turns the literals into strings, which the + below needs.
  for (const std::string choice : {"2", "4"}) {
    SCOPED_TRACE("choice " + choice);
    dir.Write("stocks.dat", "");
    // The number is taken and the menu returns; its 5 quits.
    EXPECT_EQ(Run(choice + "\n1\n5\n"), 0);
    EXPECT_EQ(Stocks(), "");
    // A second menu shows that the 1 was taken as the record number. Read as a menu choice it
    // would have started an add, with 5 as the abbreviation.
    EXPECT_EQ(Occurrences(output, kMenu), 2u);
    EXPECT_FALSE(dir.Exists("stocks.$$$"));
  }
}

TEST_F(EditorTest, EndOfInputEndsCleanlyAtEveryQuestion) {
  struct Case {
    std::string script;
    std::string after;
  };
  const std::string five = TableOf(5);
  // A record is stored once its price has been read, so input that ends earlier leaves the table
  // alone, while input that ends at the question for another stock keeps the new one.
  const Case cases[] = {
      {"", five},
      {"1\n", five},
      {"1\nAB\n", five},
      {"1\nAB\n1\n", five},
      {"1\nAB\n0\n", five},  // after a refused kind
      {"1\nAB\n1\n40\n", five + Entered("AB    ", 1, 40)},
      {"1\nAB\n1\n40\ny\n", five + Entered("AB    ", 1, 40)},
      {"2\n", five},
      {"2\n9\n", five},
      {"2\n2\nAB\n4\n", five},
      {"3\n", five},
      {"3\n\n", five},
      {"4\n", five},
      {"4\n0\n", five},
      {"5", five},  // a last line without its line end still counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("script '" + c.script + "'");
    dir.Write("stocks.dat", five);
    EXPECT_EQ(Run(c.script), 0);
    EXPECT_EQ(Stocks(), c.after);
    EXPECT_FALSE(dir.Exists("stocks.$$$"));
    // Stops the test here because back() on an empty string is undefined.
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), '\n');
  }
}

TEST_F(EditorTest, FailedReplacementLeavesTheTableAsItWas) {
  struct Case {
    std::string name;
    int change;  // 1 writes the scratch copy, 2 renames it
    int err;
  };
  const Case cases[] = {{"rename refused", 2, EACCES}, {"scratch copy on a full disk", 1, ENOSPC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("stocks.dat", TableOf(5));
    // Starts each case afresh, so that the change numbers 1 and 2 refer to this case's delete.
    files.Reset();
    files.FailChange(c.change, c.err);
    // After the failed delete, 3 lists the table: Enter moves on from record 1, q stops at record
    // 2, and 5 quits.
    EXPECT_EQ(Run("4\n2\n3\n\nq\n5\n"), 0);
    EXPECT_EQ(Stocks(), TableOf(5));
    // Matters most when the rename is refused, as the scratch copy has been written by then and
    // has to be removed again.
    EXPECT_FALSE(dir.Exists("stocks.$$$"));
    EXPECT_NE(output.find("Deleting record number  2 \nThe record was not deleted; stocks.dat is unchanged ("),
              std::string::npos);
    EXPECT_EQ(output.find("Done"), std::string::npos);
    // The editor goes on: the listing still shows record 2.
    EXPECT_NE(output.find(" Stock Abbreviation : STK102\n"), std::string::npos);
  }
}

TEST_F(EditorTest, AFileErrorEndsTheProgramWithAMessage) {
  dir.Write("stocks.dat", TableOf(2));
  // The first change in this session is the write of the new record. Unlike a failed delete, which
  // returns to the menu, this ends the program with status 1.
  files.FailChange(1, ENOSPC);
  EXPECT_EQ(Run("1\nAB\n1\n40\nn\n5\n"), 1);
  EXPECT_EQ(Stocks(), TableOf(2));
  // Begins with the end of the price prompt, which proves that the message comes directly after it
  // and that no other stock was offered.
  const std::string tail = "? \nFile error 61 - stocks.dat: No space left on device\n";
  EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
}

TEST_F(EditorTest, ListShowsEachRecordAndStopsAtACutRecord) {
  // 30 bytes count as two records; the second is cut short.
  dir.Write("stocks.dat", Seeded(1) + Seeded(2).substr(0, 10));
  // Enter after record 1 leads to the cut record, which shows none of its fields, just the end
  // message. Lists made of whole records go back to the menu without that message.
  EXPECT_EQ(Run("3\n\n5\n"), 0);
  EXPECT_EQ(output, kMenu + "Listing all Stock files...\n" +
                        " Stock Abbreviation : STK101\n Stock Type : \n 2 \n Percent Change : +12 \n"
                        " Low :  1 \n High :  101 \n Last :  51 \n Current Price :  61 \n"
                        "Press Enter to continue... or Q to Quit \n"
                        "End of Stocks. Press Enter: \n" +
                        kMenu);

  dir.Write("stocks.dat", "");
  EXPECT_EQ(Run("3\n5\n"), 0);
  // An empty table gives the heading alone, with no pause, so the 5 is read by the menu.
  EXPECT_EQ(output, kMenu + "Listing all Stock files...\n" + kMenu);
}

// The whole dialogue of a short piped session pins every text.
TEST_F(EditorTest, PipedDialogue) {
  dir.Write("stocks.dat", TableOf(1));
  // Adds NEW and declines with an empty line, lists both records, edits record 1 into FIX, deletes
  // record 2, and ends with 9, which is not on the menu and so quits with status 0. Just FIX is
  // left.
  EXPECT_EQ(Run("1\nNEW\n2\n40\n\n3\n\n\n2\n1\nFIX\n3\n7\n4\n2\n9\n"), 0);
  EXPECT_EQ(Stocks(), Entered("FIX   ", 3, 7));
  const std::string first =
      " Stock Abbreviation : STK101\n Stock Type : \n 2 \n Percent Change : +12 \n"
      " Low :  1 \n High :  101 \n Last :  51 \n Current Price :  61 \n";
  const std::string added =
      " Stock Abbreviation : NEW   \n Stock Type : \n 2 \n Percent Change : 1   \n"
      " Low :  40 \n High :  40 \n Last :  40 \n Current Price :  40 \n";
  const std::string pause = "Press Enter to continue... or Q to Quit \n";
  const std::string expected =
      kMenu + "There are 1 Stock Records.\n" + kStockQuestions + "\nEnter Another? \n" +  //
      kMenu + "Listing all Stock files...\n" + first + pause + added + pause +           //
      kMenu + "Number of Record to edit: \n" + first +
      "There are 2 Stock Records.\nEditing Record Number  1 \n" + kStockQuestions + "\nSaving...\n" +  //
      kMenu + "Number of Record to Delete: \nDeleting record number  2 \nDone\n" +                   //
      kMenu;
  EXPECT_EQ(output, expected);
}

// On the sysop's terminal: PC colours as ANSI, screens cleared, no line end
// after an answer (the terminal echoes it), the colours reset at the end.
TEST_F(EditorTest, TerminalDialogue) {
  dir.Write("stocks.dat", TableOf(1));
  // The flag selects terminal mode, so string streams are enough here. AB is added and then
  // deleted as record 2, which is why the table ends as it began.
  EXPECT_EQ(Run("1\nAB\n1\n5\nn\n3\n\nq\n4\n2\n5\n", true), 0);
  EXPECT_EQ(Stocks(), TableOf(1));
  const std::string cls = "\x1b[2J\x1b[H";
  const std::string menu = "\x1b[0;36m" + cls +
                           "[1] Add New Stock\n[2] Edit a Record Number\n[3] List Stock Records\n"
                           "[4] Delete Stock Record\n[5] Quit\n\n? ";
  // Matches kStockQuestions except for the three line ends that piped mode adds, one after each
  // answer.
  const std::string questions =
      "Stock Abbreviation (6 characters long) : "
      "\nStock Kind :\n\n1 - Auto\n2 - Energy\n3 - Utility\n4 - Electronics\n5 - Service\n6 - Retail\n7 - Financial\n\n"
      "Current Price : \n\n? ";
  // The order of codes is part of the check: most screens set the colour and then clear, but the
  // delete screen clears first. The listing also clears after each pause, whether the answer was
  // Enter or q.
  const std::string expected =
      menu + "\x1b[1;37m" + cls + "There are 1 Stock Records.\n" + questions + "\nEnter Another? " +  //
      menu + "\x1b[1;33m" + cls + "Listing all Stock files...\n" + "\x1b[1;33m" +
      " Stock Abbreviation : STK101\n Stock Type : \n 2 \n Percent Change : +12 \n"
      " Low :  1 \n High :  101 \n Last :  51 \n Current Price :  61 \n"
      "Press Enter to continue... or Q to Quit " +
      cls + "\x1b[1;33m" +
      " Stock Abbreviation : AB    \n Stock Type : \n 1 \n Percent Change : 1   \n"
      " Low :  5 \n High :  5 \n Last :  5 \n Current Price :  5 \n"
      "Press Enter to continue... or Q to Quit " +
      cls +                                                                                      //
      menu + cls + "\x1b[1;34m" + "Number of Record to Delete: Deleting record number  2 \nDone\n" +  //
      menu + "\x1b[0m";
  EXPECT_EQ(output, expected);
}

// The built program: `varnex EDITOR` with its answers piped in, run in the
// game folder.
TEST(EditorProgram, PipedScriptEditsTheGameFolder) {
  TempDir dir;
  dir.Write("stocks.dat", TableOf(3));
  // Deletes record 1, adds ACME, then answers maybe, which ends the program without another menu.
  dir.Write("answers.txt", "4\n1\n1\nACME\n4\n40\nmaybe\n");
  const std::string answers = dir.File("answers.txt"), screenFile = dir.File("screen.txt");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Both files are opened before the change of folder, so their paths keep their meaning. They
    // close on exec, but the copies dup2 makes on 0 and 1 do not, so the program inherits just
    // those as input and output.
    int in = ::open(answers.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(screenFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // _exit leaves the child without running the exit handlers or flushing the buffers copied from
    // the test process. 126 marks a failed setup and 127 a failed exec, both distinct from the 0
    // expected below.
    if (in < 0 || out < 0 || ::chdir(dir.path().c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) _exit(126);
    ::execl(VARNEX_BIN, VARNEX_BIN, "EDITOR", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The exit code has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.Read("stocks.dat"), Table({2, 3}) + Entered("ACME  ", 4, 40));
  std::string screen = dir.Read("screen.txt");
  // Input and output are plain files here, so the program has to choose piped mode on its own and
  // send no colour codes.
  EXPECT_EQ(screen.find('\x1b'), std::string::npos);
  EXPECT_EQ(screen.substr(0, kMenu.size()), kMenu);
  EXPECT_NE(screen.find("Deleting record number  1 \nDone\n"), std::string::npos);
  EXPECT_EQ(screen.substr(screen.size() - 16), "Enter Another? \n");
}

}  // namespace
}  // namespace vx

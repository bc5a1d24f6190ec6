#include "game/editor.h"

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "game/recordfile.h"
#include "game/records.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/numbers.h"
#include "platform/pc_colours.h"

namespace vx {

namespace {

constexpr const char* kScratchFile = "stocks.$$$";


constexpr int kCyan = 3, kBrightBlue = 9, kYellow = 14, kWhite = 15;

// The script or the sysop's keyboard has run dry.
struct InputEnded {};

// A number the way the old printing put it inside a line: a blank (or the
// minus sign) before the digits and a blank after them.
std::string Num(int64_t n) { return NumberText(n) + " "; }

class Editor {
 public:
  Editor(FileSystem& files, std::istream& in, std::ostream& out, bool terminal)
      : files_(files), in_(in), out_(out), terminal_(terminal) {}

  int Run() {
    int status = 0;
    try {
      while (Menu()) {
      }
    } catch (const InputEnded&) {
    } catch (const RunTimeError& e) {
      Line("File error" + Num(e.code) + "- " + e.what());
      status = 1;
    }
    if (terminal_) out_ << "\x1b[0m";
    out_.flush();
    return status;
  }

 private:
  // While several callers play (the game's lock file is there), every change
  // of the table holds the game's lock, as rankgen does, so that a session's
  // read-change-write of a stock never spans it and undoes the edit.
  std::unique_ptr<HeldLock> HoldTheGame() {
    if (!files_.Exists(kSharedLockFile)) return nullptr;
    return files_.WaitLockPatiently(kSharedLockFile, false, {.milliseconds = -1, .onWake = {}, .groupOnly = true});
  }

  // Each function returns false when the program is to end.
  bool Menu() {
    Colour(kCyan);
    Clear();
    Line("[1] Add New Stock");
    Line("[2] Edit a Record Number");
    Line("[3] List Stock Records");
    Line("[4] Delete Stock Record");
    Line("[5] Quit");
    Line("");
    switch (AskNumber("? ")) {
      case 1: return Add();
      case 2: return Edit();
      case 3: return List();
      case 4: return Delete();
      default: return false;
    }
  }

  bool Add() {
    for (;;) {
      Colour(kWhite);
      Clear();
      StockFile stocks(files_, kStocksFile);
      int64_t n = stocks.Count();
      if (n >= kMaxStocks) return true;
      Line("There are" + Num(n) + "Stock Records.");
      const StockRecord stock = AskStock();
      {
        auto hold = HoldTheGame();
        stocks.Write(n + 1, stock);
      }
      Line("");
      std::string again = Ask("Enter Another? ");
      if (again == "Y" || again == "y") continue;
      return again.empty() || again == "N" || again == "n";
    }
  }

  bool Edit() {
    Colour(kCyan);
    Clear();
    StockFile stocks(files_, kStocksFile);
    int64_t r = AskRecordNumber("Number of Record to edit: ", stocks.Count());
    if (r == 0) return true;
    ShowStock(stocks.Read(r).value_or(StockRecord{}));
    Line("There are" + Num(stocks.Count()) + "Stock Records.");
    Line("Editing Record Number " + Num(r));
    const StockRecord stock = AskStock();
    {
      auto hold = HoldTheGame();
      stocks.Write(r, stock);
    }
    Line("");
    Line("Saving...");
    return true;
  }

  bool List() {
    Colour(kYellow);
    Clear();
    Line("Listing all Stock files...");
    StockFile stocks(files_, kStocksFile);
    int64_t count = stocks.Count();
    for (int64_t k = 1; k <= count; ++k) {
      // A cut last record (a length that is no multiple of 20) is the end.
      if (files_.Size(kStocksFile) < k * static_cast<int64_t>(StockRecord::kSize)) {
        // Held until Enter on the sysop's screen, before the menu clears it.
        Write("End of Stocks. Press Enter: ");
        if (terminal_)
          ReadLine();
        else
          Line("");
        return true;
      }
      if (k > 1) Clear();
      Colour(kYellow);
      ShowStock(stocks.Read(k).value_or(StockRecord{}));
      std::string answer = Ask("Press Enter to continue... or Q to Quit ");
      if (answer == "Q" || answer == "q") {
        Clear();
        return true;
      }
    }
    return true;
  }

  bool Delete() {
    Clear();
    Colour(kBrightBlue);
    StockFile stocks(files_, kStocksFile);
    int64_t d = AskRecordNumber("Number of Record to Delete: ", stocks.Count());
    if (d == 0) return true;
    // The table read, copied and renamed in one hold: no session's market
    // step writes a stock in between.
    auto hold = HoldTheGame();
    std::string copy;
    int64_t count = stocks.Count();
    for (int64_t k = 1; k <= count; ++k) {
      auto record = stocks.Read(k);
      if (!record) break;
      if (k != d) copy += record->Encode();
    }
    Line("Deleting record number " + Num(d));
    // The copy takes the table's name in one step: at every moment one of
    // the two files holds the whole table.
    try {
      files_.WriteScratch(kScratchFile, copy);
      files_.RenameOver(kScratchFile, kStocksFile);
    } catch (const RunTimeError& e) {
      try {
        files_.Remove(kScratchFile);
      } catch (const RunTimeError&) {
      }
      Line(std::string("The record was not deleted; stocks.dat is unchanged (") + e.what() + ").");
      if (terminal_) Ask("Press Enter: ");
      return true;
    }
    Line("Done");
    return true;
  }

  // The abbreviation, kind and price questions of add and edit.
  StockRecord AskStock() {
    StockRecord s;
    // The console types UTF-8; the callers' terminals show code page 437.
    std::optional<std::string> abbreviation = Utf8ToCp437(Ask("Stock Abbreviation (6 characters long) : "));
    while (!abbreviation) {
      Line("Please use only characters of the PC character set (code page 437).");
      abbreviation = Utf8ToCp437(Ask("Stock Abbreviation (6 characters long) : "));
    }
    s.Abbreviation = FixedText(*abbreviation, 6);
    Line("");
    Line("Stock Kind :");
    Line("");
    for (size_t k = 0; k < kSectorNames.size(); ++k) Line(std::to_string(k + 1) + " - " + std::string(kSectorNames[k]));
    Line("");
    int32_t kind = AskNumber("");
    while (kind < 1 || kind > 7) {
      Line("Please enter a Kind from 1 to 7.");
      kind = AskNumber("");
    }
    s.Kind = static_cast<int16_t>(kind);
    s.PercentChange = FixedText("1", 4);
    Line("Current Price : ");
    Line("");
    int32_t price = AskNumber("? ");
    while (price < 1 || price > 32767) {
      Line("Please enter a price from 1 to 32767.");
      price = AskNumber("? ");
    }
    s.Current = s.Low = s.High = s.Last = static_cast<int16_t>(price);
    return s;
  }

  // A record number from 1 to the stock count; 0 when there are no stocks.
  int64_t AskRecordNumber(const std::string& prompt, int64_t count) {
    int64_t r = AskNumber(prompt);
    if (count <= 0) return 0;
    while (r < 1 || r > count) {
      Line("No such record; enter a number from 1 to" + Num(count));
      r = AskNumber(prompt);
    }
    return r;
  }

  // The stored texts are code page 437, shown through the same table.
  void ShowStock(const StockRecord& s) {
    Line(" Stock Abbreviation : " + Cp437TextToUtf8(s.Abbreviation));
    Line(" Stock Type : ");
    Line(Num(s.Kind));
    Line(" Percent Change : " + Cp437TextToUtf8(s.PercentChange));
    Line(" Low : " + Num(s.Low));
    Line(" High : " + Num(s.High));
    Line(" Last : " + Num(s.Last));
    Line(" Current Price : " + Num(s.Current));
  }

  int32_t AskNumber(const std::string& prompt) { return RoundToInt32(TextValue(Ask(prompt))); }

  std::string Ask(const std::string& prompt) {
    Write(prompt);
    return ReadLine();
  }

  // A whole typed line without its line end. A terminal echoes the typed
  // line and its Enter; piped input gets only the line end, so that each
  // question still ends its own line.
  std::string ReadLine() {
    out_.flush();
    std::string line;
    if (!std::getline(in_, line)) {
      out_ << '\n';
      throw InputEnded{};
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!terminal_) out_ << '\n';
    return line;
  }

  void Line(const std::string& text) { out_ << text << '\n'; }
  void Write(const std::string& text) { out_ << text; }

  void Colour(int pc) {
    if (!terminal_) return;
    out_ << "\x1b[" << (pc >= 8 ? "1;" : "0;") << 30 + AnsiColourOfPc(pc) << 'm';
  }
  void Clear() {
    if (terminal_) out_ << "\x1b[2J\x1b[H";
  }

  FileSystem& files_;
  std::istream& in_;
  std::ostream& out_;
  bool terminal_;
};

}  // namespace

int StockEditor(FileSystem& files, std::istream& in, std::ostream& out, bool terminal) {
  return Editor(files, in, out, terminal).Run();
}

}  // namespace vx

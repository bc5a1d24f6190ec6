// The door's screens from files, and finding out whether the caller's
// terminal speaks ANSI. Files go out as the bytes on disk (code page 437,
// never converted); only the paged display drops the line ends it reads.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "door/portico.h"
#include "platform/numbers.h"

namespace vx {

namespace {

constexpr int kPageLines = 21;
constexpr size_t kStreamPiece = 256;
constexpr char kEndOfText = 26;  // DOS end-of-file mark: nothing after it is shown
constexpr std::string_view kPositionQuery = "\x1b[6n";

// The length of a pause of `seconds`, counted in 18.2 Hz PC ticks as the
// framework's pauses are.
int64_t PauseMillis(double seconds) { return std::llround(seconds * 18) * 10000 / 182; }

// A picture that moves the cursor about cannot be paged or given line ends
// of ours; it goes out in one piece.
bool MovesTheCursor(const std::vector<std::string>& lines) {
  static constexpr std::string_view kMoves[] = {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[S"};
  return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    const std::string upper = Upper(line);
    return std::any_of(std::begin(kMoves), std::end(kMoves),
                       [&](std::string_view move) { return upper.find(move) != std::string::npos; });
  });
}

// Bright red, with a beep, centred; the game goes on after a moment.
void FileNotFound(Portico& door) {
  door.NewLines(1);
  door.DoorPrint("File not found!", {.fg = 12, .bell = true, .newline = true, .centre = true});
  door.PauseSeconds(2);
}

bool StopsTheStream(int byte) {
  return byte == 'Q' || byte == 'q' || byte == 'X' || byte == 'x' || byte == ' ';
}

}  // namespace

void Portico::DetectGraphics() {
  DoorSession& s = session;
  if (s.IsLocal()) {
    s.AnsiMode = -1;
    return;
  }
  // However detection ends, the set is known after it: code page 437 when
  // nothing found another.
  struct Found {
    CallerLine& line;
    ~Found() {
      if (line.charset() == Charset::kAscii) line.SetCharset(Charset::kCp437);
    }
  } found{line_};
  Clock& clock = platform_.clock;
  // The character set is found within the longest wait detection may take.
  const int64_t end = clock.Millis() + 2 * PauseMillis(2);
  for (int attempt = 0; attempt < 2; ++attempt) {
    PurgeInput();
    SendText(kPositionQuery);
    const int64_t deadline = clock.Millis() + PauseMillis(2);
    // Takes what the caller sent until an answer comes or the deadline
    // passes (an answer begun by then may finish); sleeps in between.
    // Local keys are kept for the next prompt.
    for (;;) {
      if (auto key = ReadCallerKey()) {
        int row = 0, col = 0;
        const bool report = key->IsPositionReport(&row, &col);
        const bool answer = report || (key->kind == CallerKey::Kind::kSequence && key->sequence[1] == '[') ||
                            (key->IsByte() && key->byte == '[');
        if (!answer) {
          // Keys that never stop coming do not hold detection past its time.
          if (clock.Millis() >= deadline) break;
          continue;
        }
        s.AnsiMode = -1;
        if (report) DetectCharset(row, col, end);
        TakeTheWholeScreen();
        PurgeInput();
        return;
      }
      desk_.TakeKeys(session);
      const int64_t until = std::max(deadline, line_.KeyDeadline().value_or(0));
      if (clock.Millis() >= until) break;
      WaitForInput(std::min(until, line_.KeyDeadline().value_or(until)));
    }
  }
  // No answer: the drop file's setting stands.
}

void Portico::ShowPagedFile(std::string name, int pause, int mode) {
  WithLocation(kLocTextFile, [&] {
    DoorSession& s = session;
    name = Trim(name);
    FileSystem& files = platform_.files;
    if (!files.Readable(name)) return FileNotFound(*this);
    if (mode == 1)
      ClearScreen(0);
    else
      DoorPrint("", {.row = 1, .col = 1});

    std::string text = files.ReadAll(name);
    if (const size_t end = text.find(kEndOfText); end != std::string::npos) text.resize(end);
    const std::vector<std::string> lines = SplitLines(text);

    if (MovesTheCursor(lines)) {
      std::string joined;
      for (const std::string& line : lines) joined += line;
      local().Write(joined);
      local().LineEnd();
      if (!s.IsLocal()) SendVerbatim(joined + '\0');
      s.CursorRow = ClampToInt16(static_cast<int64_t>(lines.size()));
    } else {
      int shown = 0;
      for (const std::string& line : lines) {
        local().SetColour(15, 0);
        local().Write(line);
        local().LineEnd();
        // Each line as the door has always sent it: the line, a NUL, CR LF.
        if (!s.IsLocal()) SendVerbatim(line + std::string("\0\r\n", 3));
        s.CursorRow = ClampToInt16(s.CursorRow + 1);
        s.CursorCol = 1;
        if (++shown % kPageLines == 0) {
          PressEnterOrExit();
          if (Upper(s.InputText) == "E") break;
          ClearScreen(0);
        }
      }
    }
    if (pause == 1) PressEnter();
  });
}

void Portico::StreamFile(std::string name, int /*after*/, int /*nonStop*/) {
  WithLocation(kLocTextFile, [&] {
    DoorSession& s = session;
    name = Trim(name);
    FileSystem& files = platform_.files;
    if (!files.Readable(name)) return FileNotFound(*this);
    // The picture may use the sysop's two rows while it streams; they come
    // back however the stream ends.
    local().SetWindow(1, 25);
    struct DoorRows {
      ScreenModel& screen;
      ~DoorRows() { screen.SetWindow(1, kLastTextRow); }
    } doorRows{local()};

    const int64_t size = files.Size(name);
    for (int64_t offset = 0; offset < size;) {
      if (!s.IsLocal()) {
        // One key per piece; a cursor key or a report is no stop.
        const std::optional<CallerKey> key = ReadCallerKey();
        if (key && key->IsByte() && StopsTheStream(key->byte)) break;
      }
      if (!ReadLocalKey().empty()) break;
      const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kStreamPiece), size - offset));
      const std::string piece = files.ReadAt(name, offset, want);
      if (piece.empty()) break;  // the file shrank under us
      offset += static_cast<int64_t>(piece.size());
      local().Write(piece);
      if (!s.IsLocal()) {
        // Each piece goes out as it is read, so that the caller can stop it.
        SendVerbatim(piece);
        FlushOutput();
      }
    }
  });
}

}  // namespace vx

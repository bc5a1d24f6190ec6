#include "platform/ansi.h"

namespace vx {

namespace {

enum class ByteClass : uint8_t {
  kControl,       // 0-31 but ESC
  kEscape,        // 27
  kBracket,       // "[" (also a final byte inside a sequence)
  kDigit,         // "0"-"9"
  kSeparator,     // ";"
  kMarker,        // ":" "<" "=" ">" "?"
  kIntermediate,  // 32-47
  kFinal,         // 64-126 but "["
  kDelete,        // 127
  kHigh,          // 128-255
};
constexpr int kClasses = 10;

constexpr ByteClass ClassOf(uint8_t b) {
  if (b == 27) return ByteClass::kEscape;
  if (b < 32) return ByteClass::kControl;
  if (b < 48) return ByteClass::kIntermediate;
  if (b < 58) return ByteClass::kDigit;
  if (b == ';') return ByteClass::kSeparator;
  if (b < 64) return ByteClass::kMarker;
  if (b == '[') return ByteClass::kBracket;
  if (b < 127) return ByteClass::kFinal;
  if (b == 127) return ByteClass::kDelete;
  return ByteClass::kHigh;
}

enum class Action : uint8_t { kNone, kPrint, kControl, kBegin, kDigit, kSeparator, kMarker, kDispatch };

using State = AnsiParser::State;

struct Transition {
  Action action;
  State next;
};

constexpr Transition G(Action a) { return {a, State::kGround}; }
constexpr Transition E(Action a) { return {a, State::kEscape}; }
constexpr Transition C(Action a) { return {a, State::kCsi}; }
constexpr Transition D(Action a) { return {a, State::kDrop}; }
constexpr Action kNo = Action::kNone, kPr = Action::kPrint, kCo = Action::kControl,
                 kBe = Action::kBegin, kDg = Action::kDigit, kSe = Action::kSeparator,
                 kMk = Action::kMarker, kDi = Action::kDispatch;

// Rows: the state; columns: the byte class in the order of ByteClass.
// Only ESC [ starts a sequence; ESC and any other byte are both dropped.
// Controls act even inside a sequence, as they did on the PC; a dropped
// sequence is swallowed up to its final byte. A glyph of the upper half is
// never part of a sequence: it ends the sequence and is shown.
constexpr Transition kTable[4][kClasses] = {
    //ctrl   ESC      [        digit    ;        marker   interm.  final    DEL      high
    {G(kCo), E(kNo), G(kPr), G(kPr), G(kPr), G(kPr), G(kPr), G(kPr), G(kPr), G(kPr)},  // ground
    {G(kNo), G(kNo), C(kBe), G(kNo), G(kNo), G(kNo), G(kNo), G(kNo), G(kNo), G(kNo)},  // after ESC
    {C(kCo), E(kNo), G(kDi), C(kDg), C(kSe), C(kMk), D(kNo), G(kDi), C(kNo), G(kPr)},  // in ESC [
    {D(kCo), E(kNo), G(kNo), D(kNo), D(kNo), D(kNo), D(kNo), G(kNo), D(kNo), G(kPr)},  // dropping
};

}  // namespace

void AnsiParser::Feed(std::string_view bytes, AnsiHandler& handler) {
  for (char c : bytes) Step(static_cast<uint8_t>(c), handler);
}

void AnsiParser::Step(uint8_t byte, AnsiHandler& handler) {
  const Transition& t = kTable[static_cast<int>(state_)][static_cast<int>(ClassOf(byte))];
  state_ = t.next;
  switch (t.action) {
    case Action::kNone:
      break;
    case Action::kPrint:
      handler.Print(byte);
      break;
    case Action::kControl:
      handler.Control(byte);
      break;
    case Action::kBegin:
      seq_ = AnsiSequence{};
      paramStarted_ = false;
      break;
    case Action::kDigit: {
      if (seq_.count == 0) seq_.count = 1;
      paramStarted_ = true;
      int& value = seq_.params[seq_.count - 1];
      value = value * 10 + (byte - '0');
      if (value > AnsiSequence::kMaxValue) state_ = State::kDrop;
      break;
    }
    case Action::kSeparator:
      if (seq_.count == 0) seq_.count = 1;  // an empty first parameter
      paramStarted_ = true;
      if (seq_.count == AnsiSequence::kMaxParams) {
        state_ = State::kDrop;
      } else {
        seq_.params[seq_.count++] = 0;
      }
      break;
    case Action::kMarker:
      // A marker belongs right after the "["; anywhere else the sequence is
      // nothing we know.
      if (paramStarted_ || seq_.private_ != 0) {
        state_ = State::kDrop;
      } else {
        seq_.private_ = byte;
      }
      break;
    case Action::kDispatch:
      seq_.final = byte;
      handler.Sequence(seq_);
      break;
  }
}

}  // namespace vx

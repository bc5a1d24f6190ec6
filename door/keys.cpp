#include "door/keys.h"

#include <charconv>

namespace vx {

namespace {

constexpr uint8_t kEsc = 27;

bool IsParameter(uint8_t b) { return b >= 0x20 && b <= 0x3F; }  // parameters and intermediates
bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

bool CallerKey::IsPositionReport(int* row, int* col) const {
  if (kind != Kind::kSequence || sequence.size() < 6 || sequence.compare(0, 2, "\x1b[") != 0 ||
      sequence.back() != 'R')
    return false;
  const std::string_view body = std::string_view(sequence).substr(2, sequence.size() - 3);
  const size_t semicolon = body.find(';');
  if (semicolon == std::string_view::npos) return false;
  // Digits only: from_chars would take a sign, and a row of -1 is no place.
  for (size_t i = 0; i < body.size(); ++i)
    if (i != semicolon && (body[i] < '0' || body[i] > '9')) return false;
  int r = 0, c = 0;
  const auto [rowEnd, rowErr] = std::from_chars(body.data(), body.data() + semicolon, r);
  const auto [colEnd, colErr] = std::from_chars(body.data() + semicolon + 1, body.data() + body.size(), c);
  if (rowErr != std::errc() || colErr != std::errc() || rowEnd != body.data() + semicolon ||
      colEnd != body.data() + body.size())
    return false;
  if (row) *row = r;
  if (col) *col = c;
  return true;
}

namespace {

// The keypad in application mode (GNU screen, dvtm, xterm with DECKPAM)
// sends SS3 and a letter for its keys: they are the keys they are labelled.
std::optional<uint8_t> KeypadKey(std::string_view sequence) {
  if (sequence.size() != 3 || sequence[1] != 'O') return std::nullopt;
  const char letter = sequence[2];
  if (letter >= 'p' && letter <= 'y') return static_cast<uint8_t>('0' + (letter - 'p'));
  switch (letter) {
    case 'M': return '\r';
    case 'n': return '.';
    case 'm': return '-';
    case 'k': return '+';
    case 'l': return ',';
    case 'j': return '*';
    case 'o': return '/';
    case 'X': return '=';
    default: return std::nullopt;
  }
}

}  // namespace

void KeyAssembler::Finish(std::deque<CallerKey>& keys) {
  if (const auto key = KeypadKey(held_))
    keys.push_back({CallerKey::Kind::kByte, *key, {}});
  else if (held_.size() <= kLongestSequence)
    keys.push_back({CallerKey::Kind::kSequence, 0, held_});
  Reset();
}

void KeyAssembler::Take(uint8_t byte, int64_t nowMs, std::deque<CallerKey>& keys) {
  // Storage stops at 33 bytes, one past the limit: that marks the sequence as overlong for Finish,
  // while its remaining bytes are still swallowed.
  if (state_ != State::kIdle && held_.size() <= kLongestSequence) held_.push_back(static_cast<char>(byte));
  switch (state_) {
    case State::kIdle:
      if (byte == kEsc) {
        state_ = State::kEscape;
        held_.assign(1, static_cast<char>(byte));
        startedMs_ = nowMs;
      } else {
        keys.push_back({CallerKey::Kind::kByte, byte, {}});
      }
      return;
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte == 'O') {
        state_ = State::kSs3;
      } else if (byte > 0x20 && byte < 0x7F) {
        Finish(keys);  // ESC and a character: an Alt key
      } else {
        // ESC, then a key of its own (another ESC, Enter, a control code).
        Reset();
        keys.push_back({CallerKey::Kind::kEscape, kEsc, {}});
        // Reset has made the state idle, so this nests only once; another ESC starts a new
        // sequence with its own wait.
        Take(byte, nowMs, keys);
      }
      return;
    case State::kCsi:
    case State::kCsiBracket:
    case State::kSs3:
      // The Linux console's function keys are ESC [ [ letter.
      if (state_ == State::kCsi && byte == '[' && held_.size() == 3) {
        // held_ already includes this byte, so size 3 means it directly follows ESC [.
        state_ = State::kCsiBracket;
      } else if (IsFinal(byte)) {
        Finish(keys);
      } else if (!IsParameter(byte) || state_ == State::kCsiBracket) {
        // Broken off: the sequence is dropped, the byte counts by itself.
        Reset();
        Take(byte, nowMs, keys);
      }
      return;
  }
}

void KeyAssembler::Expire(int64_t nowMs, std::deque<CallerKey>& keys) {
  // The wait counts from the ESC, not the latest byte: read at 1000, it expires at 1300.
  if (state_ == State::kIdle || nowMs < startedMs_ + kSequenceWaitMs) return;
  if (state_ == State::kEscape) keys.push_back({CallerKey::Kind::kEscape, kEsc, {}});
  Reset();
}

std::optional<int64_t> KeyAssembler::Deadline() const {
  if (state_ == State::kIdle) return std::nullopt;
  return startedMs_ + kSequenceWaitMs;
}

void KeyAssembler::Reset() {
  state_ = State::kIdle;
  held_.clear();
}

}  // namespace vx

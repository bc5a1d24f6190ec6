// The caller's keys from the caller's bytes: escape sequences whole, split
// ones waited for a moment, a lone ESC after that wait.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "door/keys.h"

namespace vx::test {
namespace {

// Keys written as text: a byte as itself, a sequence in <>, a lone ESC as [ESC].
std::string Describe(const std::deque<CallerKey>& keys) {
  std::string out;
  for (const CallerKey& k : keys) {
    if (k.kind == CallerKey::Kind::kByte)
      out.push_back(static_cast<char>(k.byte));
    else if (k.kind == CallerKey::Kind::kEscape)
      out += "[ESC]";
    else
      out += "<" + k.sequence.substr(1) + ">";
  }
  return out;
}

TEST(CallerKeys, SequencesAreOneKey) {
  struct Arrival {
    std::string bytes;
    int64_t at;            // ms, when the door reads them
    bool waited = false;   // they came in time but the door was busy: it did not look before
  };
  struct Case {
    const char* what;
    std::vector<Arrival> arrivals;
    std::string keys;  // after the last wait ran out
  };
  const std::vector<Case> cases = {
      {"letters", {{"B2\r", 0}}, "B2\r"},
      {"cursor keys (CSI)", {{"\x1b[A\x1b[B\x1b[C\x1b[D", 0}}, "<[A><[B><[C><[D>"},
      {"cursor keys (SS3)", {{"\x1bOA\x1bOD", 0}}, "<OA><OD>"},
      {"function keys and Delete", {{"\x1b[11~\x1b[3~\x1bOP\x1b[15;5~", 0}}, "<[11~><[3~><OP><[15;5~>"},
      {"the Linux console's function keys", {{"\x1b[[A\x1b[[E", 0}}, "<[[A><[[E>"},
      {"a position report", {{"\x1b[12;40R", 0}}, "<[12;40R>"},
      {"a report, then the answer typed in line mode", {{"\x1b[12;40RY\r", 0}}, "<[12;40R>Y\r"},
      {"an Alt key", {{"\x1bxq", 0}}, "<x>q"},
      {"split across reads", {{"\x1b", 0}, {"[", 50}, {"B", 120}, {"1", 130}}, "<[B>1"},
      {"a lone ESC after the wait", {{"\x1b", 0}, {"B", 400}}, "[ESC]B"},
      {"a lone ESC at the end", {{"\x1b", 0}}, "[ESC]"},
      {"ESC then Enter", {{"\x1b\r", 0}}, "[ESC]\r"},
      {"ESC ESC [ A", {{"\x1b\x1b[A", 0}}, "[ESC]<[A>"},
      {"a sequence that stalls is dropped", {{"\x1b[12;4", 0}, {"0R", 500}}, "0R"},
      {"the rest read late by a busy door", {{"\x1b", 0}, {"[B", 1000, true}, {"\x1bO", 1500}, {"A", 2500, true}},
       "<[B><OA>"},
      {"broken off by a control code", {{"\x1b[1\r", 0}}, "\r"},
      {"broken off by a high byte", {{"\x1b[\xc4x", 0}}, "\xc4x"},
      {"the keypad in application mode", {{"\x1bOq\x1bOr\x1bOp\x1bOn\x1bOy\x1bOm\x1bOk\x1bOM", 0}}, "120.9-+\r"},
      {"the keypad's Enter split across reads", {{"\x1bO", 0}, {"M", 100}}, "\r"},
      {"too long to be a key", {{"\x1b[" + std::string(40, '1') + "~Z", 0}}, "Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyAssembler assembler;
    std::deque<CallerKey> keys;
    int64_t now = 0;
    for (const Arrival& a : c.arrivals) {
      now = a.at;
      // A door that was waiting looked when its wait ran out and found nothing.
      if (!a.waited) assembler.Expire(now, keys);
      for (char b : a.bytes) assembler.Take(static_cast<uint8_t>(b), now, keys);
    }
    if (auto deadline = assembler.Deadline()) {
      EXPECT_LE(*deadline - now, KeyAssembler::kSequenceWaitMs);
      assembler.Expire(*deadline - 1, keys);  // not yet
      const size_t before = keys.size();
      EXPECT_TRUE(assembler.Deadline().has_value());
      assembler.Expire(*deadline, keys);
      EXPECT_GE(keys.size(), before);
    }
    EXPECT_FALSE(assembler.Deadline().has_value());
    EXPECT_EQ(Describe(keys), c.keys);
  }
}

TEST(CallerKeys, PositionReports) {
  struct Case {
    std::string sequence;
    bool report;
    int row, col;
  };
  const std::vector<Case> cases = {
      {"\x1b[12;40R", true, 12, 40}, {"\x1b[1;1R", true, 1, 1}, {"\x1b[24;80R", true, 24, 80},
      {"\x1b[1;5R", true, 1, 5},  // Shift-F3 on some terminals looks the same; nothing acts on either
      {"\x1b[12R", false, 0, 0},     {"\x1b[;R", false, 0, 0},    {"\x1b[1;2;3R", false, 0, 0},
      {"\x1bO1;2R", false, 0, 0},    {"\x1b[12;40~", false, 0, 0},
      {"\x1b[-1;5R", false, 0, 0},   {"\x1b[12;-40R", false, 0, 0},  // no place has a sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence.substr(1));
    CallerKey key{CallerKey::Kind::kSequence, 0, c.sequence};
    int row = 0, col = 0;
    EXPECT_EQ(key.IsPositionReport(&row, &col), c.report);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(col, c.col);
  }
}

}  // namespace
}  // namespace vx::test

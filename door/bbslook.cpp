#include "door/bbslook.h"

#include <vector>

namespace vx {

namespace {

constexpr char kEsc = '\x1b';
// Longer is no sequence a terminal would act on: it goes as it is.
constexpr size_t kLongest = 64;

bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }

// SGR's numbers; an empty one is 0. Nullopt: not plain numbers (private or
// intermediate bytes, sub-parameters), which go as they are.
bool Numbers(std::string_view body, std::vector<int>& out) {
  out.assign(1, 0);
  for (char c : body) {
    if (c == ';')
      out.push_back(0);
    else if (c >= '0' && c <= '9' && out.back() < 10000)
      out.back() = out.back() * 10 + (c - '0');
    else
      return false;
  }
  return true;
}

}  // namespace

std::string BbsLook::Finished(const std::string& sequence) const {
  // ESC [ body final
  const std::string_view body = std::string_view(sequence).substr(2, sequence.size() - 3);
  const char final = sequence.back();
  if (final == 'J') return body == "2" ? sequence + "\x1b[H" : sequence;
  std::vector<int> params;
  if (final != 'm' || !Numbers(body, params)) return sequence;
  bool changed = false, reset = false, fg = false, bg = false;
  for (size_t i = 0; i < params.size(); ++i) {
    int& p = params[i];
    if (p == 39 || p == 49) {
      p = p == 39 ? 37 : 40;
      changed = true;
    }
    if (p == 0) {
      reset = true;
      fg = bg = false;
    } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
      fg = true;
    } else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107)) {
      bg = true;
    } else if ((p == 38 || p == 48) && i + 1 < params.size()) {
      // 38;5;n and 38;2;r;g;b: the colour's own numbers are no SGR.
      (p == 38 ? fg : bg) = true;
      i += params[i + 1] == 5 ? 2 : params[i + 1] == 2 ? 4 : 1;
    }
  }
  if (reset && !fg) params.push_back(37);
  if (reset && !bg) params.push_back(40);
  if (!changed && !(reset && (!fg || !bg))) return sequence;
  std::string out = "\x1b[";
  for (size_t i = 0; i < params.size(); ++i) out += (i ? ";" : "") + std::to_string(params[i]);
  return out + "m";
}

std::string BbsLook::Pass(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 16);
  for (char c : bytes) {
    if (held_.empty()) {
      if (c == kEsc)
        held_.push_back(c);
      else
        out.push_back(c);
      continue;
    }
    if (c == kEsc && held_.size() == 1) {
      out.push_back(kEsc);  // a lone ESC, and a new sequence begun
      continue;
    }
    held_.push_back(c);
    if (held_.size() == 2) {
      // Only CSI is looked into; ESC and anything else is a unit of two.
      if (c != '[') {
        out += held_;
        held_.clear();
      }
      continue;
    }
    if (IsFinal(c)) {
      out += Finished(held_);
      held_.clear();
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E || held_.size() > kLongest) {
      // Broken off, or too long: as it is.
      out += held_;
      held_.clear();
    }
  }
  return out;
}

}  // namespace vx

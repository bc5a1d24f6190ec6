/*
 * Reads the settings text line by line into a Settings, stopping at the first bad line with its
 * number. ParseSettings takes each line apart with NextWord and Stripped, which work on views of
 * the line and copy nothing. Rules that span lines (the five required settings, and Member lines
 * for the coordinator and this board) are checked after the loop, so the lines may come in any
 * order.
 */
#include "game/league/settings.h"

#include <cstdio>

#include "platform/numbers.h"

namespace vx::league {

namespace {

// The first word of `rest` (blanks or tabs between), and `rest` after it.
std::string_view NextWord(std::string_view& rest) {
  size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  size_t end = rest.find_first_of(" \t");
  std::string_view word = rest.substr(0, end);
  // `rest` keeps the blanks before the next word. From "12 My League" the word is "12" and `rest`
  // becomes " My League", which is why names go through Stripped.
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return word;
}

std::string_view Stripped(std::string_view s) {
  size_t start = s.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(" \t");
  return s.substr(start, end - start + 1);
}

bool HasControlBytes(std::string_view s) {
  // As unsigned char, bytes from 0x80 up compare as large values and pass; as a signed char they
  // would be negative and count as control bytes.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

std::string KeyText(const PublicKey& key) {
  std::string text;
  // Two digits and the terminating zero that snprintf writes.
  char buf[3];
  for (uint8_t b : key) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    text += buf;
  }
  return text;
}

std::optional<PublicKey> ParseKey(std::string_view text) {
  // The length is checked first, so the loop can index all 64 digits without a further test.
  if (text.size() != 64) return std::nullopt;
  PublicKey key{};
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 32; ++i) {
    int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit of a pair is the high half: "a3" gives 10 * 16 + 3 = 163.
    key[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return key;
}

// The pointer leads into `members` and holds only until that vector changes.
const Member* FindMember(const std::vector<Member>& members, const Address& address) {
  for (const Member& m : members)
    if (m.address == address) return &m;
  return nullptr;
}

std::variant<Settings, SettingsError> ParseSettings(std::string_view text) {
  if (text.size() > kMaxSettingsBytes) return SettingsError{0, "longer than 1 MiB"};
  Settings s;
  // Indexed like kNames. Member is in neither, because it may be repeated.
  bool seen[5] = {};  // League, Address, Coordinator, Outbound, Inbound
  static constexpr const char* kNames[5] = {"League", "Address", "Coordinator", "Outbound", "Inbound"};
  int number = 0;
  for (const std::string& raw : SplitLines(text)) {
    ++number;
    std::string_view line = raw;
    // Cut before anything else is read, so no name or folder can contain a semicolon.
    if (size_t semi = line.find(';'); semi != std::string_view::npos) line = line.substr(0, semi);
    std::string_view rest = line;
    const std::string key = Lower(NextWord(rest));
    // Blank and comment lines are skipped but already counted, so reported numbers match the text.
    if (key.empty()) continue;
    auto fail = [&](std::string reason) { return SettingsError{number, std::move(reason)}; };
    if (HasControlBytes(rest)) return fail("a control character in the line");
    int which = -1;
    for (int i = 0; i < 5; ++i)
      if (key == Lower(kNames[i])) which = i;
    if (which >= 0) {
      if (seen[which]) return fail(std::string(kNames[which]) + " is set twice");
      seen[which] = true;
    }
    if (key == "league") {
      std::string_view word = NextWord(rest);
      const std::string_view name = Stripped(rest);
      int64_t value = 0;
      // At most five digits keeps the value to 99999, so it cannot overflow before the range
      // check. Leading zeros pass: "00007" is 7.
      bool digits = !word.empty() && word.size() <= 5;
      for (size_t i = 0; digits && i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9')
          digits = false;
        else
          value = value * 10 + (word[i] - '0');
      }
      if (!digits || value < 1 || value > 65535) return fail("the league's number must be 1 to 65535");
      if (name.empty()) return fail("the league has no name");
      if (name.size() > kMaxLeagueName) return fail("the league's name is longer than 60 characters");
      s.league = static_cast<uint16_t>(value);
      s.leagueName = std::string(name);
    } else if (key == "address" || key == "coordinator") {
      std::string_view word = NextWord(rest);
      auto address = ParseAddress(word);
      // Anything after the address is an error too. The message quotes all that follows the
      // keyword, so for "Address 1:2/3 x" it shows "1:2/3 x".
      if (!address || !Stripped(rest).empty())
        return fail("\"" +
                    std::string(Stripped(std::string_view(line).substr(line.find_first_not_of(" \t") + key.size()))) +
                    "\" is no address of the form zone:net/node[.point]");
      (key == "address" ? s.address : s.coordinator) = *address;
    } else if (key == "outbound" || key == "inbound") {
      // The whole remainder is the folder, so its path may contain blanks.
      const std::string_view folder = Stripped(rest);
      if (folder.empty()) return fail("no folder given");
      if (folder[0] != '/') return fail("the folder must be given from the root (/...)");
      (key == "outbound" ? s.outbound : s.inbound) = std::string(folder);
    } else if (key == "member") {
      // The two calls run left to right, each taking its word off `rest`; swapping them would swap
      // address and key.
      std::string_view addressWord = NextWord(rest), keyWord = NextWord(rest);
      const std::string_view name = Stripped(rest);
      auto address = ParseAddress(addressWord);
      if (!address) return fail("\"" + std::string(addressWord) + "\" is no address of the form zone:net/node[.point]");
      auto publicKey = ParseKey(keyWord);
      if (!publicKey) return fail("the public key must be 64 hexadecimal digits, as varnex LEAGUE KEYS prints it");
      if (name.empty()) return fail("the member has no board name");
      if (name.size() > kMaxBoardName) return fail("the board's name is longer than 40 characters");
      if (FindMember(s.members, *address)) return fail(AddressText(*address) + " is a member twice");
      // Checked before adding: the 1000th member is accepted, the 1001st refused.
      if (s.members.size() >= kMaxMembers) return fail("more than 1000 members");
      s.members.push_back({*address, *publicKey, std::string(name)});
    } else {
      // `line` is still whole here, as only its copy `rest` was consumed, so the word appears as
      // it was typed.
      return fail("unknown setting \"" + std::string(NextWord(line)) + "\"");
    }
  }
  for (int i = 0; i < 5; ++i)
    if (!seen[i]) return SettingsError{0, std::string("no ") + kNames[i] + " line"};
  // On the coordinator's own board both addresses are the same, and one Member line meets this
  // check and the next.
  if (!FindMember(s.members, s.coordinator))
    return SettingsError{0, "the coordinator " + AddressText(s.coordinator) + " has no Member line"};
  if (!FindMember(s.members, s.address))
    return SettingsError{0, "this board " + AddressText(s.address) + " has no Member line"};
  return s;
}

}  // namespace vx::league

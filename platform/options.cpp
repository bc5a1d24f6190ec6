/*
 * Turns environment variables into one PorticoOptions value, or into a message about the first bad
 * one. ReadPorticoOptions walks kSettings in table order and hands each non-empty value to that
 * row's reader, which checks it and stores what it needs. The readers rely on never being given an
 * empty value: two look at its first character. Some store before they check, which does no harm
 * because a refusal discards the whole options object.
 */
#include "platform/options.h"

#include <cstdlib>
#include <string>

#include "platform/numbers.h"

namespace vx {

namespace {

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ReadLink(std::string_view value, PorticoOptions& o) {
  o.link = ParseLinkSetting(value);
  return o.link.fault.empty();
}

bool ReadConsole(std::string_view value, PorticoOptions& o) {
  const std::string word = Lowered(value);
  // Leaves the field empty, which is how the options spell auto.
  if (word == "auto") return true;
  if (word == "none") {
    o.console = word;
    return true;
  }
  // A path keeps its case; only the keywords are compared in lower case.
  o.console = std::string(value);
  return value.front() == '/';
}

bool ReadCharset(std::string_view value, PorticoOptions& o) {
  const std::string word = Lowered(value);
  if (word == "auto") o.charset = PorticoOptions::Charset::kAuto;
  else if (word == "cp437") o.charset = PorticoOptions::Charset::kCp437;
  else if (word == "utf8" || word == "utf-8") o.charset = PorticoOptions::Charset::kUtf8;
  else if (word == "latin1" || word == "latin-1" || word == "iso-8859-1") o.charset = PorticoOptions::Charset::kLatin1;
  else return false;
  return true;
}

bool ReadOutput(std::string_view value, PorticoOptions& o) {
  // There is no word for kAuto: it stays only when the variable is unset or blank.
  const std::string word = Lowered(value);
  if (word == "full") o.output = PorticoOptions::Output::kFull;
  else if (word == "lean") o.output = PorticoOptions::Output::kLean;
  else return false;
  return true;
}

bool ReadName(std::string_view value, PorticoOptions& o) {
  const std::string word = Lowered(value);
  o.alias = word == "alias";
  return word == "alias" || word == "real";
}

bool ReadIdleMinutes(std::string_view value, PorticoOptions& o) {
  // Three digits at most, so std::stoi can neither overflow nor meet a sign.
  if (value.size() > 3 || value.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const int minutes = std::stoi(std::string(value));
  if (minutes < 1 || minutes > kMostIdleMinutes) return false;
  o.idleMinutes = minutes;
  return true;
}

// Read again where a lock is waited for (platform/filelock.cpp); checked here.
bool ReadLockWait(std::string_view value, PorticoOptions&) {
  // Digits and dots only, which keeps out the signs, exponents, hex, "inf" and "nan" that strtod
  // would accept.
  if (value.find_first_not_of("0123456789.") != std::string_view::npos || value.size() > 8) return false;
  char* end = nullptr;
  const std::string text(value);
  const double seconds = std::strtod(text.c_str(), &end);
  // The whole text must be used up: "1.2.3" stops at the second dot and is refused, as is a lone
  // ".".
  return end && *end == '\0' && seconds >= 0 && seconds <= 86400;
}

bool ReadTerm(std::string_view value, PorticoOptions& o) {
  o.term = std::string(value);
  return value.find('/') == std::string_view::npos;
}

bool ReadShell(std::string_view value, PorticoOptions& o) {
  o.shell = std::string(value);
  return value.front() == '/';
}

constexpr SettingVariable kSettings[] = {
    {"PORTICO_LINK", "stdio, fd:N, fd:N:telnet, tcp:HOST:PORT, tcp:HOST:PORT:telnet, serial or a device path",
     ReadLink},
    {"PORTICO_CONSOLE", "auto, none or a terminal device's path", ReadConsole},
    {"PORTICO_CHARSET", "auto, cp437, utf8 or latin1", ReadCharset},
    {"PORTICO_OUTPUT", "full or lean", ReadOutput},
    {"PORTICO_NAME", "real or alias", ReadName},
    {"PORTICO_IDLE_MINUTES", "a whole number of minutes from 1 to 546", ReadIdleMinutes},
    {"PORTICO_LOCK_WAIT", "a number of seconds from 0 to 86400", ReadLockWait},
    {"TERM", "the sysop's terminal type (a terminfo name)", ReadTerm},
    {"SHELL", "the sysop's shell, an absolute path", ReadShell},
};
// The usage text above spells the limit out as 546 (32767 / 60, rounded down); a changed limit
// stops the build until the text follows.
static_assert(kMostIdleMinutes == 546);

}  // namespace

std::span<const SettingVariable> SettingVariables() { return kSettings; }

std::optional<PorticoOptions> ReadPorticoOptions(const Environment& env, std::string* fault) {
  PorticoOptions options;
  for (const SettingVariable& v : kSettings) {
    const std::string name(v.name);
    const std::string raw = env.Get(name);
    // TERM and SHELL are taken exactly as set, so a blank before the shell's path makes it fail
    // the leading slash check.
    const std::string value = v.name == "TERM" || v.name == "SHELL" ? raw : Trim(raw);
    if (value.empty()) continue;
    if (v.read(value, options)) continue;
    // Quotes the untrimmed value, as the sysop set it.
    if (fault) *fault = name + " is \"" + raw + "\"; it takes " + std::string(v.allowed) + ".";
    return std::nullopt;
  }
  return options;
}

}  // namespace vx

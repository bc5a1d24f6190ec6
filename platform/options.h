// The sysop's settings of a run, from the environment: every PORTICO_
// variable, TERM and SHELL, read and checked once by main before anything
// else happens, and carried to the door in its platform bundle. One table
// (kSettings) names each variable and what it allows, for the parser, its
// complaints and the programs' usage text alike.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/link.h"

namespace vx {

struct PorticoOptions {
  enum class Charset { kAuto, kCp437, kUtf8, kLatin1 };
  enum class Output { kAuto, kFull, kLean };

  LinkSetting link;        // PORTICO_LINK; nothing named: the drop file's or stdio
  std::string console;     // PORTICO_CONSOLE: "" (auto), "none" or a terminal's path
  Charset charset = Charset::kAuto;  // PORTICO_CHARSET
  Output output = Output::kAuto;     // PORTICO_OUTPUT
  bool alias = false;      // PORTICO_NAME: the caller plays under the alias
  int idleMinutes = 0;     // PORTICO_IDLE_MINUTES; 0: the door's own limit
  std::string term;        // TERM of the sysop's terminal ("" unset)
  std::string shell;       // SHELL for the sysop's shell ("" unset: /bin/sh)
};

// KeyTimeout holds seconds in 16 bits.
constexpr int kMostIdleMinutes = 32767 / 60;

struct SettingVariable {
  std::string_view name;
  std::string_view allowed;  // what the usage text and a complaint list
  // Takes a set, trimmed, non-empty value; false when it is not allowed.
  bool (*read)(std::string_view value, PorticoOptions& into);
};
std::span<const SettingVariable> SettingVariables();

// The settings, or nullopt with `fault` naming the first bad value, its
// variable and what the variable allows. Unset and empty mean the default.
std::optional<PorticoOptions> ReadPorticoOptions(const Environment& env, std::string* fault);

}  // namespace vx

// The sysop's settings, read once: every variable's values, and a bad one
// named with its variable and what it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/usage.h"
#include "platform/options.h"

namespace vx {
namespace {

using Options = PorticoOptions;

// Blank counts as unset: each variable in the table holds two spaces, and the read must still
// succeed and leave the defaults checked below.
TEST(PorticoOptionsRead, UnsetAndEmptyAreTheDefaults) {
  MapEnvironment env;
  // Walking the table covers a variable added later too, though its default still needs a check of
  // its own below.
  for (const SettingVariable& v : SettingVariables()) env.values[std::string(v.name)] = "  ";
  // This comes after the loop so that these two end up truly empty, not two spaces.
  env.values["TERM"] = env.values["SHELL"] = "";
  std::string fault;
  const std::optional<Options> o = ReadPorticoOptions(env, &fault);
  // An ASSERT, since the checks below dereference the result.
  ASSERT_TRUE(o) << fault;
  EXPECT_FALSE(o->link.Named());
  EXPECT_EQ(o->console, "");
  EXPECT_EQ(o->charset, Options::Charset::kAuto);
  EXPECT_EQ(o->output, Options::Output::kAuto);
  EXPECT_FALSE(o->alias);
  // 0 can only mean that no value was given, as a typed 0 is refused (the bad values below).
  EXPECT_EQ(o->idleMinutes, 0);
  EXPECT_EQ(o->term, "");
  EXPECT_EQ(o->shell, "");
}

// Each row sets one variable alone and looks only at the field it fills. Letter case and blanks
// around a setting's word don't matter: " fd:3:TELNET " gives descriptor 3 with telnet on.
TEST(PorticoOptionsRead, EveryAllowedValue) {
  struct Case {
    const char* variable;
    const char* value;
    // A plain function pointer, so a row's lambda can't capture anything and judges by the options
    // alone.
    bool (*holds)(const Options&);
  };
  // The brackets in "tcp:[::1]:2323" keep the address's colons apart from the port's and are not
  // part of the host. "Auto" for the console is stored as the empty default, "NONE" in lower case.
  // Minutes 1 and 546 are the two ends of the range.
  const std::vector<Case> cases = {
      {"PORTICO_LINK", " fd:3:TELNET ", [](const Options& o) { return o.link.fd == 3 && o.link.telnet; }},
      {"PORTICO_LINK", "tcp:[::1]:2323", [](const Options& o) { return o.link.host == "::1" && o.link.port == 2323; }},
      {"PORTICO_LINK", "/dev/ttyS1", [](const Options& o) { return o.link.path == "/dev/ttyS1"; }},
      {"PORTICO_CONSOLE", "Auto", [](const Options& o) { return o.console.empty(); }},
      {"PORTICO_CONSOLE", "NONE", [](const Options& o) { return o.console == "none"; }},
      {"PORTICO_CONSOLE", "/dev/tty2", [](const Options& o) { return o.console == "/dev/tty2"; }},
      {"PORTICO_CHARSET", "auto", [](const Options& o) { return o.charset == Options::Charset::kAuto; }},
      {"PORTICO_CHARSET", " CP437 ", [](const Options& o) { return o.charset == Options::Charset::kCp437; }},
      {"PORTICO_CHARSET", "utf8", [](const Options& o) { return o.charset == Options::Charset::kUtf8; }},
      {"PORTICO_CHARSET", "UTF-8", [](const Options& o) { return o.charset == Options::Charset::kUtf8; }},
      {"PORTICO_CHARSET", "latin1", [](const Options& o) { return o.charset == Options::Charset::kLatin1; }},
      {"PORTICO_CHARSET", "ISO-8859-1", [](const Options& o) { return o.charset == Options::Charset::kLatin1; }},
      {"PORTICO_OUTPUT", "Full", [](const Options& o) { return o.output == Options::Output::kFull; }},
      {"PORTICO_OUTPUT", "lean", [](const Options& o) { return o.output == Options::Output::kLean; }},
      {"PORTICO_NAME", "real", [](const Options& o) { return !o.alias; }},
      {"PORTICO_NAME", " ALIAS ", [](const Options& o) { return o.alias; }},
      {"PORTICO_IDLE_MINUTES", "1", [](const Options& o) { return o.idleMinutes == 1; }},
      {"PORTICO_IDLE_MINUTES", " 546 ", [](const Options& o) { return o.idleMinutes == 546; }},
      {"TERM", "xterm-256color", [](const Options& o) { return o.term == "xterm-256color"; }},
      {"SHELL", "/bin/bash", [](const Options& o) { return o.shell == "/bin/bash"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    // A new environment for each row keeps an earlier row's value from being read again.
    MapEnvironment env;
    env.values[c.variable] = c.value;
    std::string fault;
    const std::optional<Options> o = ReadPorticoOptions(env, &fault);
    ASSERT_TRUE(o) << fault;
    EXPECT_TRUE(c.holds(*o));
  }
}

// The expected message is built from the table's own text, so rewording an entry needs no change
// here. Minutes 0 and 547 lie just outside the range.
TEST(PorticoOptionsRead, ABadValueIsNamedWithWhatItsVariableTakes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PORTICO_LINK", "fd:x"},
      {"PORTICO_LINK", "tcp:host"},
      {"PORTICO_LINK", "modem"},
      {"PORTICO_CONSOLE", "tty2"},
      {"PORTICO_CHARSET", "latin9"},
      {"PORTICO_OUTPUT", "fast"},
      {"PORTICO_NAME", "handle"},
      {"PORTICO_IDLE_MINUTES", "0"},
      {"PORTICO_IDLE_MINUTES", "547"},
      {"PORTICO_IDLE_MINUTES", "-5"},
      {"PORTICO_IDLE_MINUTES", "10.5"},
      {"PORTICO_IDLE_MINUTES", "ten"},
      {"TERM", "../../tmp/evil"},
      {"SHELL", "bash"},
  };
  for (const auto& [variable, value] : cases) {
    SCOPED_TRACE(variable + "=" + value);
    MapEnvironment env;
    env.values[variable] = value;
    // For a PORTICO_OUTPUT row this writes the bad value again; a plain "lean" would overwrite it
    // and the read would succeed.
    env.values["PORTICO_OUTPUT"] = variable == "PORTICO_OUTPUT" ? value : "lean";  // a good one beside it
    std::string fault;
    EXPECT_FALSE(ReadPorticoOptions(env, &fault));
    std::string allowed;
    for (const SettingVariable& v : SettingVariables())
      if (v.name == variable) allowed = std::string(v.allowed);
    // Stops the test if a row's variable isn't in the table, as there would be no text to compare
    // with.
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(fault, variable + " is \"" + value + "\"; it takes " + allowed + ".");
  }
}

// The wording is spelled out here, so a wrong table entry, which the test above would accept,
// fails.
TEST(PorticoOptionsRead, TheTableNamesWhatEachVariableTakes) {
  MapEnvironment env;
  env.values["PORTICO_OUTPUT"] = "fast";
  std::string fault;
  ReadPorticoOptions(env, &fault);
  EXPECT_EQ(fault, "PORTICO_OUTPUT is \"fast\"; it takes full or lean.");
  // Assigning the whole map drops the bad PORTICO_OUTPUT, leaving 600 as the only fault. The same
  // string is passed again, so the new message must replace the old one.
  env.values = {{"PORTICO_IDLE_MINUTES", "600"}};
  ReadPorticoOptions(env, &fault);
  EXPECT_EQ(fault, "PORTICO_IDLE_MINUTES is \"600\"; it takes a whole number of minutes from 1 to 546.");
}

// The usage text names every PORTICO_ variable the door reads.
TEST(PorticoOptionsRead, TheUsageNamesEveryVariable) {
  const std::string usage = VarnexUsage();
  for (const SettingVariable& v : SettingVariables()) {
    // TERM and SHELL are passed over; substr from 0 just returns a name shorter than eight
    // characters whole.
    if (v.name.substr(0, 8) != "PORTICO_") continue;
    // The blank after the name keeps a longer name that starts the same way from counting as a
    // match.
    EXPECT_NE(usage.find(std::string(v.name) + " "), std::string::npos) << v.name;
  }
}

}  // namespace
}  // namespace vx

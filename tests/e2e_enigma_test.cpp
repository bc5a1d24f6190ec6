// The sysop's guide's section for ENiGMA½, run as ENiGMA½ runs a door: each
// menu entry of README.md (its command, its arguments with {node} and
// {srvPort} filled in, its io) with the door configuration files shown
// there, the drop file where ENiGMA½ writes it and with the times it writes.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/recordfile.h"
#include "platform/numbers.h"
#include "support/pty_caller.h"

namespace vx::test {
namespace {

using Lines = std::vector<std::string>;

// The two folders as the guide prints them. The test swaps them for temporary folders in the
// configs, arguments and commands, so they must match README.md letter for letter.
constexpr const char* kVarnexFolder = "/opt/varnex/door";
constexpr const char* kEnigmaFolder = "/home/enigma/enigma-bbs";
constexpr int kNode = 2;

// A file that cannot be opened reads as empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty, as an empty text matches everywhere.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The value after "key:" on a line of an entry.
std::string Value(const std::string& entry, const std::string& key) {
  // The first match counts, even as the tail of a longer word: a key "io" would also be found in
  // "audio:".
  size_t at = entry.find(key + ":");
  if (at == std::string::npos) return "";
  size_t end = entry.find('\n', at);
  // On a last line without a newline `end` is npos, and substr cuts the oversized length to what
  // is there.
  return Trim(entry.substr(at + key.size() + 1, end - at - key.size() - 1));
}

// The quoted strings of the entry's args: [ ... ] line.
Lines Args(const std::string& entry) {
  Lines args;
  std::string line = Value(entry, "args");
  for (size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at)) {
    size_t end = line.find('"', at + 1);
    args.push_back(line.substr(at + 1, end - at - 1));
    // Going on behind the closing quote keeps it from being taken for the next opening one: in
    // ["a", "b"] the quotes at 1 and 3 give a, and the search resumes at 4.
    at = end + 1;
  }
  return args;
}

struct Guide {
  std::vector<std::string> entries;           // the hjson menu entries
  std::vector<std::string> items;             // the doors menu's items that reach them
  std::vector<std::pair<std::string, std::string>> configs;  // file name, text
};

Guide EnigmaSection() {
  std::string readme = ReadFile(std::string(SOURCE_DIR) + "/README.md");
  size_t start = readme.find("\n## Under ENiGMA½\n");
  size_t end = readme.find("\n## ", start + 1);
  std::string section = readme.substr(start, end - start);
  Guide guide;
  for (size_t at = section.find("```hjson\n"); at != std::string::npos; at = section.find("```hjson\n", at)) {
    size_t close = section.find("```\n", at + 9);
    const std::string block = section.substr(at + 9, close - at - 9);
    (block.find("module:") != std::string::npos ? guide.entries : guide.items).push_back(block);
    at = close;
  }
  // "`name.cfg`:" and the block after it.
  for (size_t at = section.find(".cfg`:\n\n```\n"); at != std::string::npos; at = section.find(".cfg`:\n\n```\n", at)) {
    size_t nameStart = section.rfind('`', at) + 1;
    size_t text = at + 12;
    size_t close = section.find("```\n", text);
    guide.configs.push_back({section.substr(nameStart, at + 4 - nameStart), section.substr(text, close - text)});
    at = close;
  }
  return guide;
}

// The mode is set explicitly because the copies are run as programs.
void Copy(const std::string& from, const std::string& to, mode_t mode) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  ::chmod(to.c_str(), mode);
}

// DOOR.SYS as ENiGMA½ writes it: 256 minutes left, the handle in line 36.
Lines EnigmaDoorSys() {
  Lines lines = DoorSysLines("Ellen Enigma", kNode, 256);
  lines[35] = "ellie";
  return lines;
}

TEST(EndToEndEnigma, EveryMenuEntryOfTheGuidePlays) {
  const Guide guide = EnigmaSection();
  ASSERT_EQ(guide.entries.size(), 3u);
  ASSERT_EQ(guide.configs.size(), 2u);
  // The doors menu's item names one of the entries, as ENiGMA½ took it.
  ASSERT_EQ(guide.items.size(), 1u);
  const size_t menu = guide.items[0].find("action: @menu:");
  ASSERT_NE(menu, std::string::npos) << guide.items[0];
  const std::string target = guide.items[0].substr(menu + 14, guide.items[0].find(' ', menu + 14) - menu - 14);
  EXPECT_TRUE(std::any_of(guide.entries.begin(), guide.entries.end(),
                          [&](const std::string& e) { return e.rfind(target + ": {", 0) == 0; }))
      << target;
  for (const std::string& entry : guide.entries) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(Value(entry, "module"), "abracadabra");
    const std::string type = Value(entry, "dropFileType"), io = Value(entry, "io");
    TempDir enigma, game;
    WriteGameFiles(game);
    Copy(VARNEX_BIN, game.File("varnex"), 0755);
    Copy(RANKGEN_BIN, game.File("rankgen"), 0755);
    Copy(std::string(SOURCE_DIR) + "/tools/run-door.sh", game.File("run-door.sh"), 0755);
    for (const auto& [name, text] : guide.configs)
      game.Write(name, Replaced(Replaced(text, kEnigmaFolder, enigma.path()), kVarnexFolder, game.path()));

    // The node's drop folder, and the drop file in it.
    const std::string drop = "drop/node" + std::to_string(kNode);
    std::filesystem::create_directories(enigma.File(drop));
    const Lines doorSys = EnigmaDoorSys();
    const Lines door32 = {"2", "-1", "38400", "ENiGMA 0.0.14", "7", "Ellen Enigma", "ellie", "30", "546", "1",
                          std::to_string(kNode)};
    ASSERT_TRUE(type == "DOOR" || type == "DOOR32") << type;
    if (type == "DOOR")
      enigma.Write(drop + "/DOOR.SYS", JoinLines(doorSys, "\r\n"));
    else
      enigma.Write(drop + "/door32.sys", JoinLines(door32, "\r\n"));

    Lines args = Args(entry);
    for (std::string& arg : args) arg = Replaced(Replaced(arg, kVarnexFolder, game.path()), "{node}", std::to_string(kNode));
    CallerSetup setup = io == "socket" ? CallerSetup::OnTcp(enigma.path(), args)
                                       : CallerSetup::OnTerminal(enigma.path(), args);
    ASSERT_TRUE(io == "socket" || io == "stdio") << io;
    setup.program = Replaced(Value(entry, "cmd"), kVarnexFolder, game.path());
    setup.env = {{"PORTICO_NAME", "alias"}};  // as the guide advises
    PtyCaller caller(setup);
    ASSERT_TRUE(caller.WaitFor("to Continue")) << caller.Errors();
    EXPECT_EQ(game.Read("node.use"), NumberText(kNode) + "\r\n");
    ASSERT_TRUE(caller.Type("\r"));
    ASSERT_TRUE(caller.WaitFor("For HELP : "));
    ASSERT_TRUE(caller.Type("Q"));
    ASSERT_TRUE(caller.WaitFor("Current High Scores"));
    ASSERT_TRUE(caller.WaitFor("to Continue"));
    ASSERT_TRUE(caller.Type("\r"));
    EXPECT_TRUE(caller.WaitFor("Thank you for using Larkwell's Varnex"));
    EXPECT_EQ(caller.WaitExit(), 0) << caller.Errors();
    EXPECT_EQ(caller.Errors(), "");

    std::vector<PlayerRecord> players = ReadPlayers(game);
    ASSERT_EQ(players.size(), 4u);
    EXPECT_EQ(TrimRight(players[3].Name), "ellie");
    EXPECT_FALSE(game.Exists("node.use"));
    EXPECT_FALSE(game.Exists("PORTICO.ERR"));
    if (type == "DOOR") {
      EXPECT_TRUE(WrittenBack(enigma.Read(drop + "/DOOR.SYS"), doorSys, {{19, {"256", "255"}}}));
    } else {
      EXPECT_EQ(enigma.Read(drop + "/door32.sys"), JoinLines(door32, "\r\n"));
    }
  }
}

}  // namespace
}  // namespace vx::test

// The folders every user of the machine may write to: there anyone could
// plant or change the game's files, so no program of the game runs there.
#include <cctype>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vx {

std::string ShellWord(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-')) plain = false;
  if (plain) return path;
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string OpenFolderProblem(FileSystem& files, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string open = files.FolderOf(name).openToAll;
    if (!open.empty())
      return "Varnex will not run in " + open +
             ": every user of this machine may write to that folder and so change the game's files. "
             "Mend it with: chmod o-w " + ShellWord(open);
  }
  return "";
}

}  // namespace vx

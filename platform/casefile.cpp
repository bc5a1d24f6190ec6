/*
 * Finds the on-disk spelling of a path by walking it from the root or the current folder, one
 * component at a time. Each resolved component joins the folder searched for the next, so folder
 * names are matched like file names. Nothing is created, and a part without a match stays as
 * asked.
 */
#include "platform/casefile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace vx {

namespace {

// Folds only ASCII A-Z, whatever the locale; other bytes must match exactly.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// lstat does not follow links, so a symbolic link counts even when its target is gone.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The spelling of `name` inside `dir` ("" for the current folder).
std::string ResolveComponent(const std::string& dir, const std::string& name) {
  std::string joined = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
  if (name == "." || name == ".." || Exists(joined)) return joined;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return joined;
  std::vector<std::string> matches;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (EqualsIgnoringCase(entry, name)) matches.push_back(entry);
  }
  closedir(d);
  if (matches.empty()) return joined;
  // readdir promises no order; sorting makes the choice among several matches repeatable.
  std::sort(matches.begin(), matches.end());
  return dir.empty() ? matches.front() : (dir == "/" ? "/" + matches.front() : dir + "/" + matches.front());
}

}  // namespace

std::string ResolveCase(const std::string& path) {
  if (path.empty()) return path;
  if (Exists(path)) return path;
  std::string result = path[0] == '/' ? "/" : "";
  size_t pos = path[0] == '/' ? 1 : 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (!part.empty()) result = ResolveComponent(result, part);
    if (slash == std::string::npos) break;
    // Keeps a trailing slash, which the empty last part would otherwise lose.
    if (slash == path.size() - 1) result += "/";
    pos = slash + 1;
  }
  return result;
}

}  // namespace vx

#include "platform/program_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vx {

namespace {

std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool Ours(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  std::string out = real ? real : "";
  std::free(real);
  return out;
}

std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The folders from `folder` (a real path) up to /: each must be ours and
// closed to others' writing, unless sticky (as /tmp is), where only the owner
// of an entry may rename it and the entry below was found to be ours.
std::string CheckFolders(std::string folder) {
  for (;;) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return "";
    if (!Ours(st.st_uid)) return folder + ": the folder belongs to user " + std::to_string(st.st_uid);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
      return folder + ": others may write to the folder (mode " + Mode(st.st_mode) + ")";
    if (folder == "/") return "";
    folder = Parent(folder);
  }
}

}  // namespace

std::string ProgramOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* env = std::getenv("PATH");
  std::string path = env && *env ? env : "/usr/bin:/bin";
  size_t at = 0;
  for (;;) {
    size_t colon = path.find(':', at);
    std::string dir = path.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return "";
    at = colon + 1;
  }
}

std::string WhyOthersMayChange(const std::string& program) {
  const std::string given = ProgramOnPath(program);
  if (given.empty()) return "";
  const std::string real = RealPath(given);
  if (real.empty()) return "";
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return "";
  if (!Ours(st.st_uid)) return real + ": it belongs to user " + std::to_string(st.st_uid);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return real + ": others may write to it (mode " + Mode(st.st_mode) + ")";
  std::string why = CheckFolders(Parent(real));
  // A link to the program may itself be replaced where it sits.
  const std::string linkFolder = RealPath(Parent(given));
  if (why.empty() && !linkFolder.empty() && linkFolder != Parent(real)) why = CheckFolders(linkFolder);
  return why;
}

}  // namespace vx

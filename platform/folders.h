// The folder seam: what the mail folders need beyond platform/files.h, the
// listing of a folder and files made exclusively (a busy flag, a secret key).
// Names are paths as FileSystem takes them; every descriptor is close-on-exec.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class Folders {
 public:
  virtual ~Folders() = default;
  // The names of the regular files in the folder (no links, no folders), in
  // byte order; empty when the folder is missing.
  virtual std::vector<std::string> RegularFiles(const std::string& folder) = 0;
  // Creates the file with these bytes and mode (less the umask) only when
  // the name is free; false when something already holds it.
  virtual bool CreateExclusive(const std::string& name, std::string_view bytes, int mode) = 0;
  // Makes the folder (0777 less the umask) when it is missing.
  virtual void MakeFolder(const std::string& name) = 0;
};

// The real folders; relative names from `root` ("" for the current folder).
std::unique_ptr<Folders> MakePosixFolders(std::string root = "");

}  // namespace vx

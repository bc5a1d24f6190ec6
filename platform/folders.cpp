/*
 * Lists a folder's plain files, makes files exclusively and makes folders, through direct POSIX
 * calls. Each operation first turns its name into a path with PathOf, which puts the root before
 * relative names and passes the result to ResolveCase. Errors are thrown with the name as the
 * caller gave it, not the resolved path.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/casefile.h"
#include "platform/errors.h"
#include "platform/owned_fd.h"

namespace vx {

namespace {

class PosixFolders : public Folders {
 public:
  explicit PosixFolders(std::string root) : root_(std::move(root)) {}

  std::vector<std::string> RegularFiles(const std::string& folder) override {
    std::vector<std::string> names;
    const std::string path = PathOf(folder);
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ENOENT) return names;
      ThrowFileError(errno, folder);
    }
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) ThrowFileError(errno, folder);
    // From here closedir closes the descriptor; releasing it only after fdopendir succeeded avoids
    // both a leak and a double close.
    fd.release();
    while (dirent* entry = ::readdir(dir)) {
      struct stat st;
      // An entry removed since readdir fails the stat and is skipped.
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }

  bool CreateExclusive(const std::string& name, std::string_view bytes, int mode) override {
    const std::string path = PathOf(name);
    // O_EXCL makes the test and the creation one step: of two processes racing for a name, only
    // one gets true.
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (fd.get() < 0) {
      if (errno == EEXIST) return false;
      ThrowFileError(errno, name);
    }
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of 0 bytes sets no errno, so it counts as a full disk; errno is saved before
        // unlink can change it.
        const int err = n < 0 ? errno : ENOSPC;
        ::unlink(path.c_str());
        ThrowFileError(err, name);
      }
      done += static_cast<size_t>(n);
    }
    if (::fsync(fd.get()) != 0) ThrowFileError(errno, name);
    return true;
  }

  void MakeFolder(const std::string& name) override {
    if (::mkdir(PathOf(name).c_str(), 0777) != 0 && errno != EEXIST) ThrowFileError(errno, name);
  }

 private:
  std::string PathOf(const std::string& name) const {
    if (name.empty() || name[0] == '/' || root_.empty()) return ResolveCase(name.empty() ? "." : name);
    // Root "/bbs" and name "mail" give "/bbs/mail".
    return ResolveCase(root_ + "/" + name);
  }

  std::string root_;
};

}  // namespace

std::unique_ptr<Folders> MakePosixFolders(std::string root) { return std::make_unique<PosixFolders>(std::move(root)); }

}  // namespace vx

#include "game/sharedfiles.h"

namespace vx {

SharedFiles::Hold::Hold(SharedFiles* owner) : owner_(owner) {
  if (!owner_->shared_) {
    owner_ = nullptr;
    return;
  }
  if (owner_->depth_ == 0) owner_->lock_ = owner_->files_.WaitLock(kSharedLockFile, false);
  ++owner_->depth_;
}

SharedFiles::Hold::~Hold() {
  if (!owner_) return;
  if (--owner_->depth_ == 0) owner_->lock_.reset();
}

bool SharedFiles::Exists(const std::string& n) {
  auto hold = Lock();
  return files_.Exists(n);
}

bool SharedFiles::Readable(const std::string& n) {
  auto hold = Lock();
  return files_.Readable(n);
}

int64_t SharedFiles::Size(const std::string& n) {
  auto hold = Lock();
  return files_.Size(n);
}

std::string SharedFiles::ReadAll(const std::string& n) {
  auto hold = Lock();
  return files_.ReadAll(n);
}

std::string SharedFiles::ReadAt(const std::string& n, int64_t offset, size_t length) {
  auto hold = Lock();
  return files_.ReadAt(n, offset, length);
}

void SharedFiles::WriteAt(const std::string& n, int64_t offset, std::string_view bytes) {
  auto hold = Lock();
  files_.WriteAt(n, offset, bytes);
}

void SharedFiles::Append(const std::string& n, std::string_view bytes) {
  auto hold = Lock();
  files_.Append(n, bytes);
}

void SharedFiles::CreateIfMissing(const std::string& n) {
  auto hold = Lock();
  files_.CreateIfMissing(n);
}

void SharedFiles::ReplaceWhole(const std::string& n, std::string_view bytes) {
  auto hold = Lock();
  files_.ReplaceWhole(n, bytes);
}

void SharedFiles::Overwrite(const std::string& n, std::string_view bytes) {
  auto hold = Lock();
  files_.Overwrite(n, bytes);
}

void SharedFiles::Remove(const std::string& n) {
  auto hold = Lock();
  files_.Remove(n);
}

void SharedFiles::RenameOver(const std::string& from, const std::string& to) {
  auto hold = Lock();
  files_.RenameOver(from, to);
}

void SharedFiles::Sync(const std::string& n) {
  auto hold = Lock();
  files_.Sync(n);
}

}  // namespace vx

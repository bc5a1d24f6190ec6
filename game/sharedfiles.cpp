#include "game/sharedfiles.h"

#include "game/journal.h"

namespace vx {

SharedFiles::Hold::Hold(SharedFiles* owner) : owner_(owner) {
  if (!owner_->shared_) {
    owner_ = nullptr;
    return;
  }
  if (owner_->depth_ == 0) {
    owner_->lock_ = owner_->files_.WaitLock(kSharedLockFile, false);
    try {
      ReplayJournal(owner_->files_, owner_->report_);
    } catch (...) {
      owner_->lock_.reset();
      throw;
    }
  }
  ++owner_->depth_;
}

SharedFiles::Hold::~Hold() {
  if (!owner_) return;
  if (--owner_->depth_ == 0) owner_->lock_.reset();
}

}  // namespace vx

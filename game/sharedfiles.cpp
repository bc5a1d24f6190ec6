#include "game/sharedfiles.h"

#include "game/journal.h"
#include "platform/errors.h"

namespace vx {

SharedFiles::Hold::Hold(SharedFiles* owner) : owner_(owner) {
  if (!owner_->shared_) {
    owner_ = nullptr;
    return;
  }
  if (owner_->depth_ == 0) {
    try {
      owner_->lock_ =
          owner_->files_.WaitLockPatiently(kSharedLockFile, false, {.onWake = owner_->wake_, .groupOnly = true});
    } catch (const RunTimeError& e) {
      // The error report has only its number: the sysop is told why.
      if (owner_->report_) owner_->report_(e.what());
      throw;
    }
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

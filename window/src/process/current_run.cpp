#include "process/current_run.h"

namespace quarv::engine {

RunSlot CURRENT_RUN;

void RunSlot::set(std::shared_ptr<SharedState> run) {
  std::lock_guard lock(lock_);
  run_ = std::move(run);
}

std::shared_ptr<SharedState> RunSlot::get() const {
  std::lock_guard lock(lock_);
  return run_;
}

void RunSlot::clear_if(const SharedState* run) {
  std::shared_ptr<SharedState> released;
  {
    std::lock_guard lock(lock_);
    if (run_.get() == run) released = std::move(run_);
  }
  // The last handle may go here: the record is freed outside the lock.
}

void stop_current_run() {
  std::shared_ptr<SharedState> run = CURRENT_RUN.get();
  if (!run) return;
  run->stop = true;
  run->wake.bump();
}

}  // namespace quarv::engine

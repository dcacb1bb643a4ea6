#pragma once
// The process's current run, through which the hotkeys and the desktop reach
// it.
#include <memory>
#include <mutex>

#include "run/shared_state.h"

namespace quarv::engine {

// The shared state of the current run, or none.
class RunSlot {
 public:
  void set(std::shared_ptr<SharedState> run);
  std::shared_ptr<SharedState> get() const;
  // Empties the slot when it still holds `run` (a newer run stays).
  void clear_if(const SharedState* run);

 private:
  mutable std::mutex lock_;
  std::shared_ptr<SharedState> run_;
};

extern RunSlot CURRENT_RUN;

// Asks the run in CURRENT_RUN, if any, to stop, as the window's stop does:
// the run ends on its own, tells the website and flushes its log.
void stop_current_run();

}  // namespace quarv::engine

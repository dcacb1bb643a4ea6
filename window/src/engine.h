#pragma once
// Starting and driving runs from the window and the console.
#include <memory>
#include <mutex>

#include "shared_state.h"

namespace quarv::engine {

// The shared state of the current run, or none; the hotkeys reach the run here.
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

}  // namespace quarv::engine

#pragma once
// TEMPORARY stand-in until the update branch lands.
#include <memory>

#include "base/json.h"
#include "engine/engine.h"

namespace quarv::main {
struct UpdateCheckJob {
  GuiSender tx;
  std::shared_ptr<GuiContext> ctx;
};
struct UpdateDownloadJob {
  GuiSender tx;
  Json manifest;
  std::shared_ptr<GuiContext> ctx;
};
inline void update_check_thread_main(UpdateCheckJob) {}
inline void update_download_thread_main(UpdateDownloadJob) {}
inline void delete_old_exe() {}
}  // namespace quarv::main

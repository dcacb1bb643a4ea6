/*
 * Fills the table of functions through which the window reaches the system. Most entries forward
 * straight to a function elsewhere; the two updater entries pack their arguments into a job and
 * hand it to a detached thread, so the caller goes on at once.
 */
#include "app/services.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "desktop/platform.h"
#include "update/update.h"

namespace quarv {
namespace {

// Runs the body on a thread nobody waits for; without a thread it is skipped,
// as a failed check or download would be.
template <typename Body>
void detached(Body body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

AppServices AppServices::system() {
  AppServices s;
  s.desktop = desktop::platform;
  s.start_run_thread = [](engine::WindowRunJob job) { return engine::start_run_thread(std::move(job)); };
  s.build = main::build_info;
  s.program_path = main::program_path;
  s.check_for_update = [](GuiSender tx, std::shared_ptr<GuiContext> ctx) {
    if (!platform::SELF_UPDATING) return;
    // The closure owns the job, since the caller's arguments are gone by the time the thread runs;
    // mutable lets the body move it out.
    detached([job = main::UpdateCheckJob{std::move(tx), std::move(ctx)}]() mutable {
      main::update_check_thread_main(std::move(job));
    });
  };
  s.download_update = [](GuiSender tx, Json manifest, std::shared_ptr<GuiContext> ctx) {
    detached([job = main::UpdateDownloadJob{std::move(tx), std::move(manifest), std::move(ctx)}]() mutable {
      main::update_download_thread_main(std::move(job));
    });
  };
  s.delete_old_exe = main::delete_old_exe;
  s.launch = main::launch;
  s.beep = platform::beep;
  s.open = main::shell_open;
  s.exit = [](int code) {
    // _Exit runs no destructors or exit handlers and need not flush stdio, so buffered output is
    // written out first.
    std::fflush(nullptr);
    std::_Exit(code);
  };
  return s;
}

}  // namespace quarv

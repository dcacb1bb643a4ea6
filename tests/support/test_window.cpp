/*
 * Starts the App on a recording shell, with its system services replaced by lambdas that write
 * into one shared SystemCalls. Run jobs are stored there instead of getting a thread, so a test
 * ends a run by sending Finished itself, and the destructor shuts down the stored jobs.
 */
#include "support/test_window.h"

#include "base/files.h"

namespace quarv::test {

namespace {

// The lambdas hold calls and desktop as shared pointers by value, so both live as long as a
// service that uses them.
AppServices stand_ins(const std::shared_ptr<SystemCalls>& calls, const std::shared_ptr<FakeDesktop>& desktop,
                      const TestWindow::Options& options) {
  AppServices s;
  s.desktop = [desktop] { return desktop; };
  s.start_run_thread = [calls](engine::WindowRunJob job) -> std::optional<std::string> {
    // Answered before the job is kept, so a refused run leaves nothing in runs.
    if (calls->thread_error) return calls->thread_error;
    calls->runs.push_back(std::move(job));
    return std::nullopt;
  };
  s.build = [build = options.build] { return build; };
  s.program_path = [program = options.program] { return program; };
  s.check_for_update = [calls](GuiSender, std::shared_ptr<GuiContext>) { ++calls->update_checks; };
  s.download_update = [calls](GuiSender, Json manifest, std::shared_ptr<GuiContext>) {
    calls->downloads.push_back(std::move(manifest));
  };
  s.delete_old_exe = [calls] { ++calls->old_exe_deletions; };
  s.launch = [calls](const main::Launch& launch) -> Result<void> {
    calls->launches.push_back(launch);
    return {};
  };
  s.beep = [calls] { ++calls->beeps; };
  s.open = [calls](std::string_view text) { calls->opened.emplace_back(text); };
  s.exit = [calls](int code) { calls->exit_code = code; };
  return s;
}

}  // namespace

TestWindow::TestWindow(const TempDir& data, Options options) : data_env_("QUARV_DATA", files::utf8(data.path())) {
  options.shell.args = options.args;
  shell_ = std::make_unique<shell::RecordingShell>(options.shell);
  AppServices services = stand_ins(calls_, desktop_, options);
  app_ = &static_cast<App&>(shell_->start([&](std::shared_ptr<shell::Shell> s, shell::NativeWindow w) {
    return std::unique_ptr<shell::Application>(App::create(std::move(s), w, std::move(services)));
  }));
}

TestWindow::~TestWindow() {
  // The shell goes first; calls_ still holds the jobs, so their shared state is there for the
  // loop.
  shell_.reset();
  for (engine::WindowRunJob& job : calls_->runs) job.shared->shutdown();
}

void TestWindow::finish_run() {
  // The message carries the id from the current run_handle; without a run nothing is sent.
  if (app_->run_handle) (void)app_->tx.send(gui::Finished{app_->run_handle->second});
}

SharedState* TestWindow::run() const { return app_->run_handle ? app_->run_handle->first.get() : nullptr; }

}  // namespace quarv::test

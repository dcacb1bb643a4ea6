// The run thread "quarver", for the window and for the terminal.
#include <system_error>
#include <thread>

#include "base/util.h"
#include "engine/engine.h"
#include "run/quarver.h"

namespace quarv::engine {
namespace {

// The run to its end, then the slot let go while it still holds this run: a
// newer run the window started meanwhile keeps its place.
void run_and_let_go(RunContext ctx, const std::shared_ptr<SharedState>& shared) {
  quarver::run_until_stopped(std::move(ctx));
  CURRENT_RUN.clear_if(shared.get());
}

template <typename Job>
Result<std::thread> start_quarver(Job job, void (*body)(Job)) {
  try {
    return std::thread([job = std::move(job), body]() mutable {
      util::name_thread("quarver");
      body(std::move(job));
    });
  } catch (const std::system_error& e) {
    // The job went with the thread that never ran: the run is released.
    return fail(e.what());
  }
}

}  // namespace

void run_thread_window(WindowRunJob job) {
  run_and_let_go(std::move(job.ctx), job.shared);
  (void)job.channel.send(gui::Finished{job.run});  // a closed window drops it
  job.gui->request_repaint();
}

void run_thread_console(ConsoleRunJob job) {
  run_and_let_go(std::move(job.ctx), job.shared);
  (void)job.done.send(Done{});
}

std::optional<std::string> start_run_thread(WindowRunJob job) {
  Result<std::thread> thread = start_quarver(std::move(job), run_thread_window);
  if (!thread) return thread.error();
  thread->detach();
  return std::nullopt;
}

Result<std::thread> start_run_thread(ConsoleRunJob job) { return start_quarver(std::move(job), run_thread_console); }

}  // namespace quarv::engine

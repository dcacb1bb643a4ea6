// The run thread: the encounter loop, restarted after it ends unexpectedly.
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "base/files.h"
#include "base/util.h"
#include "link/webhook.h"
#include "output/out.h"
#include "output/say.h"
#include "run/quarver.h"

namespace quarv::quarver {
namespace {

constexpr double RESTART_AFTER = 5;

// One entry of debug/errors.log: an empty line, the time, the message. Best
// effort, like all of the run's files.
void log_error(const std::filesystem::path& data_dir, std::string_view message) {
  std::filesystem::path folder = data_dir / "debug";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  (void)files::append(folder / "errors.log",
                      fmt::format("\n{}\n{}\n", util::local_time_text("%Y-%m-%d %H:%M:%S"), message));
}

// After a loop that ended unexpectedly: reported and waited out, true when
// the loop is to run again.
bool restart_after(RunContext& ctx, Flow flow) {
  SharedState& shared = *ctx.shared;
  std::string message = fmt::format("{} (unexpected here)", flow_text(flow));
  if (shared.stop) {
    shared.say->say("\nstopped.");
    return false;
  }
  log_error(shared.data_dir, message);
  shared.say->say(fmt::format("\n! {} (restarting, details in debug/errors.log)", message));
  shared.webhook.post(fmt::format("orvelle hit an error and restarted: {}", message));
  return ctx.sleep(RESTART_AFTER).ok();
}

}  // namespace

void run_until_stopped(RunContext ctx) {
  run_until_stopped(std::move(ctx), [](RunContext& c) { return c.run(); });
}

void run_until_stopped(RunContext ctx, const std::function<Flow(RunContext&)>& loop) {
  std::shared_ptr<SharedState> shared = ctx.shared;
  for (;;) {
    Flow flow = loop(ctx);
    shared->in_battle = false;
    if (flow == Flow::Stopped) {
      shared->say->say("\nstopped.");
      break;
    }
    if (flow == Flow::FailSafe) {
      shared->say->say("\nstopped (mouse flung into a corner).");
      break;
    }
    if (!restart_after(ctx, flow)) break;
  }
  shared->say->out->flush();
  shared->shutdown();
  shared->publish_state();
}

}  // namespace quarv::quarver

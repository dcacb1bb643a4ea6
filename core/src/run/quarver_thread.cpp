// The run thread: the encounter loop, restarted after it ends unexpectedly.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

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
// The run's last lines go beside the stop request and may take as long as it.
constexpr double LAST_FLUSH_SECONDS = 1.5;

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

// The website log's last flush beside the shutdown and its stop request, each
// within its own bound: a website that holds every request keeps the end
// waiting once, not the whole of a request first. What the flush cannot send
// in its time is left to the log's caps.
void flush_and_shut_down(SharedState& shared) {
  auto flush = [out = shared.say->out] { out->flush(LAST_FLUSH_SECONDS); };
  std::optional<std::thread> beside;
  try {
    beside.emplace(flush);
  } catch (const std::system_error&) {
    flush();  // no thread to be had: one after the other
  }
  shared.shutdown();
  if (beside) beside->join();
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
  flush_and_shut_down(*shared);
  shared->publish_state();
}

}  // namespace quarv::quarver

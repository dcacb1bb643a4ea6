// The window's self-test: a fixed script of run states, a find, the webhook
// field and the debug switch, then the verdict and the window's place in
// smoke.txt.
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app.h"
#include "app/webhook_address.h"
#include "base/clock.h"

namespace quarv {
namespace {

// Seconds on the test's clock, one entry for each step of run_smoke_step. They must rise, since
// the steps run strictly in turn. The entry 2.4 has no case of its own there, so that step is only
// a pause.
constexpr std::array<float, 9> STEP_AT = {0.6f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f, 2.4f, 3.4f, 4.0f};
// A pairing code and a webhook token of the right shapes; nothing is sent.
constexpr std::string_view SAMPLE_CODE = "K7Q2M";
constexpr std::string_view SAMPLE_TOKEN = "smoke-test-token";

Json object(std::initializer_list<std::pair<const char*, Json>> keys) {
  Json o = Json::object();
  for (const auto& [k, v] : keys) o[k] = v;
  return o;
}

}  // namespace

// Any failure replaces the ok line. Without an outer rectangle, left and top print as infinities.
std::string smoke_verdict(const std::vector<std::string>& failures, const std::optional<shell::Rect>& outer) {
  if (!failures.empty()) return fmt::format("{}", fmt::join(failures, "\n"));
  float inf = INFINITY;
  shell::Rect r = outer.value_or(shell::Rect{inf, inf, -inf, -inf});
  return fmt::format("ok: the pill is {} x {} at {}, {}\n", r.width(), r.height(), r.left, r.top);
}

// The test is moved out of its member while a step runs and put back afterwards. At most one step
// runs a frame, so after a slow frame the overdue ones follow on the next frames. The repaint
// keeps frames coming without input.
void App::smoke_step() {
  SmokeTest test = std::move(*smoke);
  smoke.reset();
  ctx->request_repaint();
  float t = float(clock::current().elapsed() - test.start) - test.offset;
  if (test.step < STEP_AT.size() && t >= STEP_AT[test.step]) run_smoke_step(test);
  smoke = std::move(test);
}

void App::run_smoke_step(SmokeTest& test) {
  // The step is counted before its case runs, so a case that returns early is not repeated.
  switch (test.step++) {
    case 0:
      simulated_run = true;
      mode = "quarv";
      apply_state(Json::object());
      break;
    case 1:
      code = SAMPLE_CODE;
      apply_state(object({{"running", true}, {"phase", "waiting"}}));
      break;
    case 2:
      apply_state(object({{"running", false}, {"phase", "battle"}, {"wanted", true}, {"enc", "Shiny Tympole"}}));
      break;
    case 3:
      apply_state(object({{"running", false}, {"phase", "waiting"}}));
      break;
    case 4:
      simulated_run = false;
      state = Json::object();
      for (std::string text : {std::string("not a webhook"),
                               fmt::format("{}1/{}", webhook::PREFIXES[0], SAMPLE_TOKEN), std::string()}) {
        webhook_edit = text;
        commit_webhook();
      }
      // The empty text came last and is exempt from the address check, so config.json read back
      // from disk must hold no webhook.
      if (!main::read_webhook(config_path).empty()) test.failures.push_back("the webhook didn't clear");
      break;
    case 5:
      simulated_run = true;
      toggle_debug();
      if (!debug) test.failures.push_back("Debug mode didn't come on");
      toggle_debug();
      simulated_run = false;
      break;
    case 7:
      (void)files::write_replacing(data_dir / "smoke.txt", smoke_verdict(test.failures, ctx->input().outer));
      break;
    case 8:
      // Without a positive offset, or after a failure, the program ends here with 0 or 1.
      // Otherwise it goes through the same shutdown and close as a close request.
      if (test.offset <= 0 || !test.failures.empty()) return services.exit(test.failures.empty() ? 0 : 1);
      simulated_run = false;
      if (SharedState* run = current_run()) run->shutdown();
      close();
      break;
    default:
      break;
  }
}

}  // namespace quarv

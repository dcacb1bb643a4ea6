// The Discord webhook typed into the pill: checked, then saved into
// config.json, with the run started again to use it.
#include "app/app.h"
#include "app/webhook_address.h"
#include "base/clock.h"
#include "base/unicode.h"

namespace quarv {

void App::commit_webhook() {
  editing_webhook = false;
  std::string text(unicode::trim(webhook_edit));
  if (text == webhook_saved) return;
  double now = clock::current().elapsed();
  if (!text.empty() && !webhook::is_address(text)) {
    note = Note{"Not a webhook", now};
    return;
  }
  std::optional<Json> config = main::read_json_object(config_path);
  if (!config) {
    // Never overwritten: the user's other settings are in there.
    note = Note{"config.json has a mistake", now};
    return;
  }
  (*config)["webhook"] = text;
  main::write_json_file(config_path, *config);
  webhook_saved = text;
  if (SharedState* run = current_run(); run && (mode == "debug" || mode == "watch" || mode == "quarv")) {
    pending_start = PendingStart{mode, !quarving()};
    simulated_run = false;
    run->shutdown();
  }
}

}  // namespace quarv

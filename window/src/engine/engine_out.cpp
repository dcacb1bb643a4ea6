// The run's website log as the window and the console set it up.
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/util.h"
#include "desktop/platform.h"
#include "engine/engine.h"
#include "link/web.h"
#include "process/process.h"

namespace quarv::engine {

std::shared_ptr<Out> make_out(std::string_view device_key, bool reports) {
  bool on = reports && util::env_text("QUARV_DEBUG") != "0";
  const std::string& build = main::build_info().name;
  const std::string& os = desktop::OS_TEXT();
  auto out = std::make_shared<Out>(util::random_hex(2), fmt::format("{} · {}", os, build), web::site_base(),
                                   on ? std::string(unicode::trim(device_key)) : std::string());
  if (out->is_on() && !out->flush_started.exchange(true)) {
    std::weak_ptr<Out> weak = out;
    try {
      std::thread([weak] {
        util::name_thread("debug channel");
        out::flush_thread_main(weak);
      }).detach();
    } catch (const std::system_error&) {
      // Without its thread the log still queues, and the run's own flushes send it.
    }
    out::install_panic_hook(weak);
  }
  out->queue_entry("note", fmt::format("Quarv {} on {}", build, os));
  return out;
}

}  // namespace quarv::engine

// Starting a run.
#include <fmt/format.h>

#include "base/files.h"
#include "base/unicode.h"
#include "base/util.h"
#include "link/site.h"
#include "link/web.h"
#include "run/quarver.h"

namespace quarv::quarver {
namespace {

// The version that last ran in this data folder; whatever cannot be read counts as none.
std::string build_txt(const std::filesystem::path& file) {
  Result<std::string> text = files::read(file);
  if (!text || !unicode::is_valid(*text)) return "";
  return std::move(text).value();
}

void note_version(const std::filesystem::path& data_dir, const std::string& version,
                  const std::shared_ptr<Out>& out) {
  std::filesystem::path file = data_dir / "build.txt";
  std::optional<std::string> note = version_note(build_txt(file), version);
  if (!note) return;
  util::start_thread("the version note", [note = *note, out] { out::note_thread_main(note, out); });
  (void)files::write_replacing(file, version);
}

// The link, in the run's slot before its two threads start (a takeover in
// their first poll publishes through the slot), which hold it until they end
// at its stop. The command handler holds the run only weakly: the link must
// not keep it alive.
void start_site(const std::shared_ptr<SharedState>& shared, const std::shared_ptr<Frontend>& frontend) {
  auto site = std::make_shared<Site>(
      shared->options.site_key, shared->options.version, web::site_base(), shared->desktop->machine_name(),
      std::string(shared->platform.name),
      [run = std::weak_ptr<SharedState>(shared)](const Command& command) { handle_site_command(run, command); },
      [frontend](const std::optional<std::string>& code) { frontend->show_code(code); });
  shared->set_site(site);
  util::start_thread("website thread", [site] { site->run_start_and_poll(); }, "website");
  util::start_thread("website thread", [site] { site->run_uploader(); }, "website-send");
}

}  // namespace

std::optional<std::string> version_note(std::string_view build_txt, std::string_view version) {
  std::string_view last = unicode::trim(build_txt);
  if (version.empty() || version == last) return std::nullopt;
  if (last.empty()) return fmt::format("installed: {}", version);
  return fmt::format("updated: {} → {}", last, version);
}

std::pair<std::shared_ptr<SharedState>, RunContext> start_run(std::shared_ptr<Frontend> frontend,
                                                              std::shared_ptr<Desktop> desktop,
                                                              std::shared_ptr<Out> out, Config config,
                                                              std::filesystem::path data_dir, RunOptions options) {
  note_version(data_dir, options.version, out);
  auto say = std::make_shared<Say>(frontend, out);
  auto shared = std::make_shared<SharedState>(std::move(config), std::move(data_dir), std::move(options), desktop,
                                              std::move(say));
  out->debug_shots = shared->options.debug;
  if (!shared->options.watch && !shared->options.site_key.empty()) start_site(shared, frontend);

  RunContext ctx;
  ctx.calibration_path = shared->data_dir / "calibration.json";
  ctx.auto_catch = shared->config.notify;
  if (shared->options.debug) ctx.auto_catch.push_back(Json::object({{"species", "any"}}));
  ctx.platform = shared->platform;
  ctx.shared = shared;
  ctx.desktop = std::move(desktop);
  ctx.last_click = util::now_seconds();
  ctx.calibrate_next = shared->options.calibrate;
  return {std::move(shared), std::move(ctx)};
}

}  // namespace quarv::quarver

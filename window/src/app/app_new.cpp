// The window's record as it opens: its files, its fonts and theme, and
// whether it resumes a run after an update.
#include <algorithm>
#include <system_error>

#include "app/app.h"
#include "app/theme.h"
#include "base/clock.h"
#include "base/util.h"
#include "process/process.h"

namespace quarv {
namespace fs = std::filesystem;
namespace {

// quarv.log grows to 5 MiB; a larger one is moved aside at the next start.
constexpr std::uintmax_t LOG_LIMIT = 5 * 1024 * 1024;
// An update marker counts for just under 90 s, in the system clock's 100 ns
// ticks.
constexpr std::int64_t MARKER_TICKS = 899'999'999;

Json default_config() {
  Json config = Json::object();
  config["webhook"] = "";
  config["ping"] = "@here";
  config["targets"] = Json::array();
  config["notify"] = Json::array();
  return config;
}

void rotate_log(const fs::path& log, const fs::path& old_log) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(log, ec);
  if (!ec && size > LOG_LIMIT) fs::rename(log, old_log, ec);
}

// "pos" when it is an array whose first two elements are numbers.
std::optional<shell::Vec> saved_position(const Json& window_file) {
  auto pos = window_file.find("pos");
  if (pos == window_file.end() || !pos->is_array() || pos->size() < 2) return std::nullopt;
  const Json& x = (*pos)[0];
  const Json& y = (*pos)[1];
  if (!x.is_number() || !y.is_number()) return std::nullopt;
  return shell::Vec{x.get<float>(), y.get<float>()};
}

// The resume state of a fresh marker, which counts as resuming even when it
// cannot be read; a stale or unreadable one is removed.
std::optional<std::optional<Json>> fresh_marker(const fs::path& marker) {
  std::optional<std::int64_t> age = main::file_age_ticks(marker);
  if (!age || *age < 0 || *age > MARKER_TICKS) {
    std::error_code ignored;
    fs::remove(marker, ignored);
    return std::nullopt;
  }
  Result<std::string> text = files::read(marker);
  if (!text) return std::optional<Json>();
  Result<Json> parsed = json::parse(*text);
  if (!parsed) return std::optional<Json>();
  return std::optional<Json>(std::move(parsed).value());
}

bool has_arg(const std::vector<std::string>& args, std::string_view arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

}  // namespace

App::App(std::shared_ptr<shell::Shell> ctx, const fs::path& data_dir, AppServices services)
    : App(std::move(ctx), data_dir, std::move(services), channel::make<GuiMessage>()) {}

App::App(std::shared_ptr<shell::Shell> ctx, const fs::path& data_dir, AppServices services,
         std::pair<GuiSender, channel::Receiver<GuiMessage>> channel)
    : data_dir(data_dir),
      config_path(data_dir / "config.json"),
      window_path(data_dir / "window.json"),
      log_path(data_dir / "quarv.log"),
      updated_path(data_dir / "updated"),
      tx(std::move(channel.first)),
      rx(std::move(channel.second)),
      ctx(std::move(ctx)),
      services(std::move(services)) {}

std::unique_ptr<App> App::create(std::shared_ptr<shell::Shell> ctx, shell::NativeWindow window,
                                 AppServices services) {
  auto app = std::make_unique<App>(ctx, main::data_dir(), std::move(services));
  std::error_code ec;
  fs::file_status config = fs::status(app->config_path, ec);
  if (ec || !fs::exists(config)) main::write_json_file(app->config_path, default_config());
  rotate_log(app->log_path, app->data_dir / "quarv.old.log");
  if (Result<files::AppendFile> log = files::AppendFile::open(app->log_path)) app->log = std::move(log).value();
  if (std::optional<Json> file = main::read_json_object(app->window_path)) app->window_file = std::move(*file);
  app->pos = app->saved_pos = saved_position(app->window_file);
  if (!util::env_text("QUARV_CAPTURABLE")) theme::exclude_from_capture(window);
  theme::use_fonts(ctx->pixels_per_point());
  theme::use_style();

  std::optional<std::optional<Json>> marker = fresh_marker(app->updated_path);
  app->resume = marker ? *marker : std::nullopt;
  app->services.delete_old_exe();
  auto reports = app->window_file.find("reports");
  app->reports = reports == app->window_file.end() || !reports->is_boolean() || reports->get<bool>();

  double now = clock::current().elapsed();
  bool resuming = marker.has_value();
  if (resuming) {
    if (now >= 5) app->shown_at = now - 5;
    app->post_update.kind = PostUpdate::Pending;
    app->banner = true;
  }
  const std::vector<std::string>& args = ctx->args();
  bool smoke = has_arg(args, "--smoke"), intro = has_arg(args, "--intro");
  bool no_intro = resuming || (smoke && !intro) || util::env_text("QUARV_NO_INTRO") || util::env_text("QUARV_RENDERER");
  app->intro.kind = no_intro ? IntroState::Off : IntroState::Pending;
  if (smoke) app->smoke = SmokeTest{{}, now, 0, app->intro.kind != IntroState::Off ? 3.45f : 0.0f};
  app->start_now = !smoke;
  app->webhook_saved = main::read_webhook(app->config_path);
  app->spawn_update_check();
  return app;
}

}  // namespace quarv

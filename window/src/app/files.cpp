// The window's files: window.json and config.json, written whole.
#include <system_error>

#include "app/app.h"
#include "base/files.h"
#include "base/unicode.h"

namespace quarv::main {
namespace fs = std::filesystem;

void write_json_file(const fs::path& path, const Json& object) {
  fs::path temp = path;
  temp.replace_extension("json.new");
  // A failed write removes the temporary and leaves the file as it was; a
  // failed rename costs this save only.
  (void)files::write_replacing(path, json::pretty(object) + "\n", temp);
}

std::optional<Json> read_json_object(const fs::path& path) {
  Result<std::string> text = files::read(path);
  if (!text) return std::nullopt;
  Result<Json> parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(parsed).value();
}

std::string read_webhook(const fs::path& config_path) {
  std::optional<Json> config = read_json_object(config_path);
  if (!config) return "";
  auto at = config->find("webhook");
  return at != config->end() && at->is_string() ? at->get<std::string>() : "";
}

}  // namespace quarv::main

// encounters.csv: one row for every encounter the run dealt with, and the
// run's word on the files it could not write.
#include "run/shared_state.h"

#include <fmt/format.h>

#include "base/files.h"
#include "base/text.h"
#include "base/util.h"
#include "output/say.h"

namespace quarv {
namespace {

constexpr std::string_view CSV_HEADER = "time,species,level,shiny,tint,reskin,gradient,action";
constexpr std::string_view CSV_LINE_END = "\r\n";

// Inside double quotes, with its own quotes doubled, when it holds a comma, a
// quote or a line end.
std::string csv_field(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

void SharedState::record_encounter(const Encounter& encounter, std::string_view action) {
  std::filesystem::path path = data_dir / "encounters.csv";
  std::error_code ec;
  bool is_new = !std::filesystem::exists(path, ec) || ec;
  std::vector<std::string> fields = {
      util::local_time_text("%Y-%m-%d %H:%M:%S"),
      encounter.species,
      encounter.level,
      encounter.shiny ? "1" : "0",
      encounter.tint ? "1" : "0",
      encounter.reskin,
      encounter.gradient,
      std::string(action),
  };
  for (std::string& f : fields) f = csv_field(f);
  std::string text;
  if (is_new) text = std::string(CSV_HEADER) + std::string(CSV_LINE_END);
  text += text::join(fields, ",") + std::string(CSV_LINE_END);
  // Header and row in one write, so that the row is whole in the file.
  if (Result<void> written = files::append(path, text); !written) tell_unwritten(path, files::reason(written.error()));
}

void SharedState::tell_unwritten(const std::filesystem::path& path, std::string_view reason, bool picture) {
  {
    std::lock_guard lock(unwritten_lock_);
    if (!unwritten_.insert(picture ? path.parent_path() : path).second) return;
  }
  say->say(fmt::format("can't write {}: {}", files::utf8(path), reason));
}

}  // namespace quarv

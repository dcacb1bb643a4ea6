// encounters.csv: one row for every encounter the run dealt with.
#include "run/shared_state.h"

#include "base/files.h"
#include "base/text.h"
#include "base/util.h"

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
  (void)files::append(path, text);
}

}  // namespace quarv

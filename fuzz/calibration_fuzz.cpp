// calibration.json: an entry that is read writes back to an entry that reads
// as the same calibration, and the file's text reads back as the file.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "image/layout.h"
#include "check.h"

using namespace quarv;
using fuzz::check;

namespace {

bool finite(const Calibration& c) {
  return std::isfinite(c.sx) && std::isfinite(c.sy) && std::isfinite(c.dx) && std::isfinite(c.dy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Result<Json> parsed = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed || !parsed->is_object()) return 0;
  for (const auto& [key, entry] : parsed->items()) {
    std::optional<Calibration> read = layout::read_entry(entry);
    if (!read) continue;
    check(read->within_px == 0);
    if (!finite(*read)) continue;  // written as null, which no reader takes
    std::optional<Calibration> again = layout::read_entry(layout::entry_json(*read));
    check(again && *again == *read);
  }
  Result<Json> back = json::parse(layout::calibration_text(*parsed));
  check(back && *back == *parsed);
  return 0;
}

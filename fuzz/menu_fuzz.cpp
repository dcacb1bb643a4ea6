// menu.json: the file reads as its object, or as an empty one when it is no
// UTF-8 JSON object; a screen's entry is the file's own object there (added
// when missing, refused when not an object); every spot reads as the value
// stored, and a point or colour only from numbers; what the run keeps writes
// out as text that reads back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/unicode.h"
#include "base/util.h"
#include "image/layout.h"
#include "menu/menu.h"
#include "run/run_context.h"
#include "check.h"

using namespace quarv;
using fuzz::check;

namespace {

std::filesystem::path file() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quarv-menu-fuzz-" + std::to_string(getpid()) + ".json");
  return path;
}

// The width and height of a key written as a screen key.
std::optional<std::array<std::uint32_t, 2>> size_of(const std::string& key) {
  unsigned w = 0, h = 0;
  if (std::sscanf(key.c_str(), "%ux%u", &w, &h) != 2 || layout::screen_key(w, h) != key) return std::nullopt;
  return std::array<std::uint32_t, 2>{w, h};
}

bool numbers(const Json& v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!v[i].is_number()) return false;
  return true;
}

void check_spots(RunContext& ctx, std::uint32_t w, std::uint32_t h, const Json& entry) {
  for (const auto& [key, value] : entry.items()) {
    std::optional<Json> spot = ctx.menu_spot(w, h, key);
    check(spot && *spot == value);
    if (std::optional<Point> p = menu::spot_point(spot)) {
      check(value.is_array() && value.size() >= 2 && numbers(value, 2));
      check(p->x == value[0].get<double>() && p->y == value[1].get<double>());
    }
    if (menu::spot_colour(spot)) check(value.is_array() && value.size() == 3 && numbers(value, 3));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::ofstream(file(), std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
  Result<Json> parsed = json::parse(text);
  Json expected = unicode::is_valid(text) && parsed && parsed->is_object() ? *parsed : Json::object();

  RunContext ctx;
  ctx.menu_spots = util::load_json_object(file());
  check(*ctx.menu_spots == expected);
  for (const auto& [key, entry] : expected.items()) {
    std::optional<std::array<std::uint32_t, 2>> at = size_of(key);
    if (!at) continue;
    Json* found = ctx.menu_spot_entry((*at)[0], (*at)[1]);
    check(entry.is_object() ? found && *found == entry : !found);
    if (found) check_spots(ctx, (*at)[0], (*at)[1], entry);
  }
  // A screen size the file may lack gets an empty entry; nothing else changes.
  bool had = expected.contains(layout::screen_key(1920, 1080));
  Json* added = ctx.menu_spot_entry(1920, 1080);
  if (!had) {
    check(added && added->empty());
    expected[layout::screen_key(1920, 1080)] = Json::object();
  }
  check(*ctx.menu_spots == expected);
  Result<Json> back = json::parse(json::compact(*ctx.menu_spots));
  check(back && *back == *ctx.menu_spots);
  return 0;
}

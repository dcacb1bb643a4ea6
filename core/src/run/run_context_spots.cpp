// menu.json: where things were found on the screen, per screen size, so that
// later runs can click them blind. Loaded once per run; from then on the
// spots in memory are the truth and every store rewrites the file from them.
#include "base/files.h"
#include "base/util.h"
#include "image/layout.h"
#include "run/run_context.h"
#include "run/shared_state.h"

namespace quarv {
namespace {

std::filesystem::path menu_file(const RunContext& ctx) { return ctx.shared->data_dir / "menu.json"; }

}  // namespace

std::optional<Json> RunContext::menu_spot(std::uint32_t width, std::uint32_t height, std::string_view key) {
  if (!menu_spots) menu_spots = util::load_json_object(menu_file(*this));
  auto entry = menu_spots->find(layout::screen_key(width, height));
  if (entry == menu_spots->end() || !entry->is_object()) return std::nullopt;
  auto spot = entry->find(key);
  if (spot == entry->end()) return std::nullopt;
  return *spot;
}

Json* RunContext::menu_spot_entry(std::uint32_t width, std::uint32_t height) {
  if (!menu_spots) menu_spots = util::load_json_object(menu_file(*this));
  std::string size = layout::screen_key(width, height);
  if (!menu_spots->contains(size)) (*menu_spots)[size] = Json::object();
  Json& entry = (*menu_spots)[size];
  return entry.is_object() ? &entry : nullptr;
}

void RunContext::write_menu_spots() {
  if (!menu_spots) return;
  // The run goes on with the spots it has in memory.
  if (Result<void> written = files::write_replacing(menu_file(*this), json::compact(*menu_spots)); !written)
    shared->tell_unwritten(menu_file(*this), files::reason(written.error()));
}

void RunContext::set_menu_spot(std::uint32_t width, std::uint32_t height, std::string_view key, Json value) {
  if (menu_spot(width, height, key) && !debug_run_active) return;
  Json* entry = menu_spot_entry(width, height);
  if (!entry) return;
  (*entry)[std::string(key)] = std::move(value);
  write_menu_spots();
}

void RunContext::set_menu_spots(std::uint32_t width, std::uint32_t height, const std::vector<SpotUpdate>& updates) {
  for (const SpotUpdate& u : updates) set_menu_spot(width, height, u.key, u.value);
}

}  // namespace quarv

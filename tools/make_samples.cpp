// Paints the battle pictures of samples/ with the tests' scene painter, so
// that `quarv --image samples/*.png` has screens to read on any machine.
// Usage: quarv_samples FOLDER (tools/make_samples.sh runs it on samples/).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "image/picture.h"
#include "support/scene_painter.h"

namespace {

using quarv::Encounter;
using quarv::test::BattleScene;
using quarv::test::Place;

struct Sample {
  std::string file;
  BattleScene scene;
};

BattleScene battle(std::uint32_t width, std::uint32_t height, double scale, Encounter enemy) {
  BattleScene s = quarv::test::sized_battle(width, height, scale);
  s.enemy = std::move(enemy);
  return s;
}

// The game between battles: no Mute button, no menu, no boxes.
BattleScene overworld(std::uint32_t width, std::uint32_t height, double scale) {
  BattleScene s = battle(width, height, scale, {});
  s.mute = s.battle = s.enemy_box = s.chat_button = Place::hidden();
  s.buttons.fill(Place::hidden());
  return s;
}

// A phone's screen: wide and not as tall, the game in its middle, its layout
// a little off plain scaling, so that reading it needs its calibration.
BattleScene phone(std::uint32_t width, std::uint32_t height, double scale, Encounter enemy) {
  BattleScene s = battle(width, height, scale, std::move(enemy));
  // The play area (300, 140) to (1750, 1220) of the reference canvas, centred.
  double left = (width - 1450 * scale) / 2, top = (height - 1080 * scale) / 2;
  auto x0 = std::int32_t(left + (1533 - 300) * scale), y0 = std::int32_t(top + (153 - 140) * scale);
  s.mute_at = quarv::PixelRect{x0, y0, x0 + std::int32_t(216 * scale + 0.5), y0 + std::int32_t(65 * scale + 0.5)};
  s.fit.sy = 1.03;
  s.fit.dx = 6;
  s.fit.dy = -4;
  return s;
}

std::vector<Sample> samples() {
  return {
      // The main command's pictures (quarv --image samples/*.png).
      {"pidgey-2560x1440.png", battle(2560, 1440, 1, {.species = "Pidgey", .level = "7"})},
      {"eevee-shiny-1920x1080.png", battle(1920, 1080, 0.75, {.species = "Eevee", .level = "23", .shiny = true})},
      {"marill-1280x720.png", battle(1280, 720, 0.5, {.species = "Marill", .level = "12"})},
      {"no-battle-1920x1080.png", overworld(1920, 1080, 0.75)},
      // What --diagnose reads, one picture for each of its rows.
      {"dewpider-mirage.png", battle(1920, 1080, 0.75, {.species = "Dewpider", .level = "18", .gradient = "Mirage"})},
      {"marill-inferno-tint.png",
       battle(2560, 1440, 1, {.species = "Marill", .level = "14", .reskin = "INFERNO", .tint = true})},
      {"quaxly-shiny.png", battle(1920, 1080, 0.75, {.species = "Quaxly", .level = "5", .shiny = true})},
      {"remoraid-shiny.png", battle(1366, 768, 0.53, {.species = "Remoraid", .level = "22", .shiny = true})},
      {"shellos-tint.png", battle(1600, 900, 0.625, {.species = "Shellos", .level = "9", .tint = true})},
      {"phone-pikachu-shiny.png", phone(2532, 1170, 1, {.species = "Pikachu", .level = "11", .shiny = true})},
      {"phone16-pichu-shiny.png",
       phone(2556, 1179, 1, {.species = "Pichu-Spiky-eared", .level = "3", .shiny = true})},
      {"entei-galaxy.png", battle(2560, 1440, 1, {.species = "Entei", .level = "50", .reskin = "GALAXY"})},
      {"entei-plain.png", battle(1920, 1080, 0.75, {.species = "Entei", .level = "50"})},
      {"entei-wave-tint.png",
       battle(1920, 1080, 0.75, {.species = "Entei", .level = "50", .reskin = "WAVE", .tint = true})},
      {"entei-coal.png", battle(2560, 1440, 1, {.species = "Entei", .level = "50", .reskin = "COAL"})},
      {"mew-toxic.png", battle(1920, 1080, 0.75, {.species = "Mew", .level = "30", .reskin = "TOXIC FLUID"})},
      {"lotad-skittles.png", battle(1280, 720, 0.5, {.species = "Lotad", .level = "6", .gradient = "Skittles"})},
      {"tyrogue-mummified.png",
       battle(2560, 1440, 1, {.species = "Tyrogue", .level = "16", .reskin = "MUMMIFIED"})},
      {"tatsugiri-plain-tint.png",
       battle(1920, 1080, 0.75, {.species = "Tatsugiri-Droopy", .level = "27", .tint = true})},
      {"runerigus-amberfall.png",
       battle(1920, 1080, 0.75, {.species = "Runerigus", .level = "38", .gradient = "Amberfall"})},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quarv_samples FOLDER\n", stderr);
    return 2;
  }
  std::filesystem::path folder = quarv::files::path(argv[1]);
  std::filesystem::create_directories(folder);
  for (const Sample& s : samples()) {
    std::vector<std::uint8_t> png = quarv::picture::encode_png(quarv::test::paint_battle(s.scene).frame);
    std::string bytes(png.begin(), png.end());
    if (png.empty() || !quarv::files::write_replacing(folder / s.file, bytes)) {
      std::fprintf(stderr, "quarv_samples: couldn't write %s\n", s.file.c_str());
      return 1;
    }
    std::printf("%s\n", quarv::files::utf8(folder / s.file).c_str());
  }
  return 0;
}

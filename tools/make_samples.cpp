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

std::vector<Sample> samples() {
  return {
      {"pidgey-2560x1440.png", battle(2560, 1440, 1, {.species = "Pidgey", .level = "7"})},
      {"eevee-shiny-1920x1080.png", battle(1920, 1080, 0.75, {.species = "Eevee", .level = "23", .shiny = true})},
      {"marill-1280x720.png", battle(1280, 720, 0.5, {.species = "Marill", .level = "12"})},
      {"no-battle-1920x1080.png", overworld(1920, 1080, 0.75)},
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

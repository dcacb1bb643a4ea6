#pragma once
// Paints game screens on the reference canvas, mapped to any screen size, Mute
// button scale and calibration fit with the very mapping that reading uses
// (`Layout`), so that what a test paints is where the pixel tests look.
//
// A painted scene is pixels plus a description of its text: every line of
// text is a `TextItem` (where it is on the screen, how high, what it says, in
// which colour). A fake text recogniser answers from those items, and the
// painter draws each one through `draw_text`, the single place where glyphs
// are made: in a real TrueType font (DejaVu Sans Bold), light on a dark
// outline as the game draws its text, so that a real OCR engine reads it too.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/frame.h"
#include "base/rect.h"
#include "image/layout.h"
#include "image/px.h"
#include "rules/encounter.h"
#include "vision/vision.h"

namespace quarv::test {

// Where an element goes: painted or left out, and moved by reference units.
struct Place {
  bool shown = true;
  double dx = 0;
  double dy = 0;

  static Place hidden() { return {false, 0, 0}; }
  static Place moved(double dx, double dy) { return {true, dx, dy}; }
};

// One line of text on the screen: `box` holds the line, `size` is its height
// in screen pixels, `text` what a reader should read there, `colour` its fill
// (running to `colour_to` at its right end when set). `ink` is the box of the
// pixels the drawing changed, outline included: where a recogniser finds it.
struct TextItem {
  PixelRect box;
  double size = 0;
  std::string text;
  Rgb colour{};
  std::optional<Rgb> colour_to;
  PixelRect ink;
};

struct Painted {
  Frame frame;
  Layout layout;                // what reading this frame must find
  std::vector<TextItem> texts;  // in painting order
};

// Paints the rectangle, clamped to the frame, in one colour.
void fill_rect(Frame& frame, PixelRect rect, Rgb colour);

// Draws one line of text into its box: the font's line as high as the box,
// smaller when the text would run past the box's right edge, with a dark
// outline. Answers the inked box.
PixelRect draw_text(Frame& frame, const TextItem& item);

// Shapes and text on one frame, placed through a layout.
class ScenePainter {
 public:
  ScenePainter(std::uint32_t width, std::uint32_t height, Layout layout, Rgb background);

  const Layout& layout() const { return painted_.layout; }
  // A rectangle of the reference canvas, moved by `at`; nothing when left out.
  void fill(RefRect rect, Rgb colour, Place at = {});
  // Its four sides, `thickness` units wide, inside the rectangle.
  void outline(RefRect rect, double thickness, Rgb colour, Place at = {});
  void fill_pixels(PixelRect rect, Rgb colour);
  // A line of text whose box's top-left corner is `at`, `size` units high.
  void text(RefPoint at, double size, std::string content, Rgb colour, Place moved = {},
            std::optional<Rgb> colour_to = std::nullopt);
  // A line of text in screen pixels, as high as its box (screens without a
  // Mute button are placed in pixels).
  void text_in(PixelRect box, std::string content, Rgb colour, std::optional<Rgb> colour_to = std::nullopt);
  Painted finish() &&;

 private:
  PixelRect map(double x0, double y0, double x1, double y1, Place at) const;
  void add_text(TextItem item);

  Painted painted_;
};

// One move of the fight menu's list: its name and its PP text ("PP 10/15");
// an empty text paints nothing there.
struct ShownMove {
  std::string name;
  std::string pp;
};

// The battle screen. Defaults give a plain encounter with the battle menu up,
// the chat closed and no messages, on a 2560x1440 screen at scale 1.
struct BattleScene {
  std::uint32_t width = 2560;
  std::uint32_t height = 1440;
  double scale = 1;  // Mute button width / 216
  Calibration fit;   // how this game's layout differs from plain scaling; its colours are ignored
  // The Mute button's box; by default the reference box scaled.
  std::optional<PixelRect> mute_at;

  Place background;                // the screen's dark surround and the play area's sky and ground
  Place battle;                    // the two creatures, the message panel and our own status box
  Place mute;                      // moves only the button, not the layout the rest is painted by
  std::array<Place, 4> buttons{};  // in the order of px::BATTLE_MENU_BUTTONS
  // Where each button is painted, so that one can be resized on its own.
  std::array<RefRect, 4> button_boxes{
      px::BATTLE_MENU_BUTTONS[0].box, px::BATTLE_MENU_BUTTONS[1].box,
      px::BATTLE_MENU_BUTTONS[2].box, px::BATTLE_MENU_BUTTONS[3].box};
  std::array<Rgb, 4> button_colours{
      px::BATTLE_MENU_BUTTONS[0].colour, px::BATTLE_MENU_BUTTONS[1].colour,
      px::BATTLE_MENU_BUTTONS[2].colour, px::BATTLE_MENU_BUTTONS[3].colour};

  // The enemy's box shows this encounter: its texts, a reskin line, the
  // gradient tab around the gradient line, and the marks its flags set.
  Encounter enemy = plain_enemy();
  Place enemy_box;
  RefRect enemy_box_rect = px::ENEMY_BOX;  // the box's grey; its texts and marks stay put
  Rgb box_colour = px::DEFAULT_BOX_COLOUR;
  Place reskin, gradient, shiny, tint, owned;  // painted only when `enemy` has them

  std::string lead = "Clodsire";  // our Pokemon, named in the prompt and our box
  std::string lead_level = "30";
  std::string lead_hp = "88/88";

  // ---- Our box's bar, the message panel and the fight menu (support/battle_scenes.cpp) ----
  // The HP bar's filled share; by default that of lead_hp ("45/120"), full when it has none.
  std::optional<double> lead_bar;
  // The message panel's text in place of the prompt; an empty text leaves the panel blank.
  std::optional<std::string> message;
  // The move list in the message panel, with Back in place of the battle menu's buttons.
  std::vector<ShownMove> move_list;

  Place chat_button;
  bool chat_open = false;  // the button's icon white and the chat window's bar shown
  Place chat_window;       // the bar and the messages
  std::vector<std::string> chat_messages;

  static Encounter plain_enemy();
};

// The game's chat button, on the overworld and in battle alike.
inline constexpr RefRect CHAT_BUTTON_BOX{87, 47, 227, 117};  // its icon's centre is the spot (185, 82)

// The default battle on a screen of that size, at that scale.
BattleScene sized_battle(std::uint32_t width, std::uint32_t height, double scale);

// The Mute button's box for a scene.
PixelRect mute_rect(const BattleScene& scene);
Painted paint_battle(const BattleScene& scene);
// The overworld of the same screen: the play area and the chat of the scene,
// no battle and no Mute button.
Painted paint_overworld(const BattleScene& scene);

}  // namespace quarv::test

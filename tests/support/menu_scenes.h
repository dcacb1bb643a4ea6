#pragma once
// The game's screens outside a battle: the overworld with its MENU button,
// the open MENU, the save dialog with the game's answers, the white message
// box, the party screen, the backpack and Roblox's chat window. There is no
// Mute button out here, so everything is placed in fractions of the screen
// (`Frac`), as the menu code looks for it; text is drawn through the
// painter's text path, so the scene recogniser and a real OCR engine both
// read it.
//
// `MenuGame` plays these screens as a game attached to a FakeDesktop: clicks
// open and close what the game would open and close, so that a whole save or
// leaving loop runs against it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/desktop.h"
#include "base/rect.h"
#include "support/fake_desktop.h"
#include "support/scene_painter.h"

namespace quarv::test {

// A rectangle in fractions of the screen's width and height.
struct Frac {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  PixelRect on(std::uint32_t width, std::uint32_t height) const;
  Point centre(std::uint32_t width, std::uint32_t height) const;
};

// Colours of the menu screens, in the pixel classes the menu code tests.
inline constexpr Rgb MENU_GREEN{60, 200, 80};
inline constexpr Rgb MENU_BLUE{80, 150, 235};
inline constexpr Rgb CARD_BLUE{180, 223, 240};
inline constexpr Rgb FAINTED_RED{87, 14, 14};
inline constexpr Rgb CLOSE_RED{230, 70, 60};
inline constexpr Rgb BOX_WHITE{250, 250, 250};
inline constexpr Rgb ARROW_RED{220, 30, 35};

// The MENU button: a light blue band with the label "MENU", just above a
// tall green bar at the game's left edge. Heights are of the screen's.
struct MenuButtonLook {
  bool shown = true;
  Frac band{0.005, 0.36, 0.10, 0.44};
  double bar_top = 0.45;  // the gap to the band is bar_top - band.y1
  double bar_height = 0.15;
  double bar_x0 = 0.010, bar_x1 = 0.030;
  bool label = true;  // "MENU" on the band
};

// A Pokemon's card on the party screen.
struct PartyMember {
  std::string name;
  bool fainted = false;
};

struct PartyScreen {
  std::string title = "Pokemon Party";
  std::vector<PartyMember> members{{"Clodsire"}, {"Pidgey"}};
  bool close = true;                 // the Close button
  std::string close_label = "Close"; // its label; empty: none to read
  bool send_out = false;   // the Send Out button, shown once a card was chosen
};

struct BackpackScreen {
  enum class Close { Label, Button, Neither };  // Button: red, with no label to read
  std::vector<std::string> tabs{"Items", "Medicine", "Poke Balls", "Berries", "Key Items"};
  std::size_t tab = 0;
  std::vector<std::string> items{"Potion", "Super Potion", "Revive"};
  Close close = Close::Label;
  double dx = 0;  // the whole backpack moved right, in fractions of the width (sliding in)
};

// A message of the game in its white box, with the red arrow at its right
// when it waits for a click.
struct MessageBox {
  std::string text = "The tall grass rustles.";
  bool arrow = true;
  double height = 0.20;  // of the screen's
};

struct MenuScene {
  std::uint32_t width = 1280;
  std::uint32_t height = 720;

  MenuButtonLook menu_button;
  bool menu_open = false;  // the column of MENU labels
  std::vector<std::string> labels{"Pokedex", "Party", "Bag", "PokeBoosters", "Save", "Trainer Card", "Codes"};

  std::optional<std::string> save_answer;  // the save dialog showing the game's answer
  std::optional<MessageBox> message;
  std::optional<PartyScreen> party;
  std::optional<BackpackScreen> backpack;

  // Roblox's chat: its button at the top left (none when hidden), its icon
  // white and the chat window shown while open.
  bool chat_button = true;
  bool chat_open = false;
  std::vector<std::string> chat_messages{"[Ash]: anyone trading?"};
  std::string chat_hint = "To chat click here or press / key";
};

// Every saved answer of the game the tests use.
inline constexpr const char* SAVE_SUCCESSFUL = "Save successful!";
std::string save_wait_answer(int seconds);  // "Please wait 12 more seconds to save again."

// Where the elements are, in pixels of the scene's screen.
struct MenuPlaces {
  PixelRect menu_band, menu_bar;
  std::vector<PixelRect> label_tiles;  // the open MENU's entries, in label order
  PixelRect save_dialog;
  PixelRect message_box;
  PixelRect party_close, send_out;
  std::vector<PixelRect> cards;  // in member order
  PixelRect backpack_panel, backpack_title, backpack_close;
  PixelRect chat_button, chat_icon, chat_window;
};
MenuPlaces menu_places(const MenuScene& scene);

Painted paint_menu_scene(const MenuScene& scene);

// How the game answers Save.
struct SaveAnswers {
  // The game's answers to Save, one per click; without any Save gives none.
  std::deque<std::string> answers;
  // The game closes the MENU itself when its answer is clicked away.
  bool answer_closes_menu = false;
  // An answer that comes late: when the MENU button is clicked to close the
  // MENU, which then stays open behind it.
  std::optional<std::string> answer_on_close;
};

// What a click at `at` does to the menu screens: true when the scene
// changed. `hit` names what it landed on: "MENU", a MENU label ("Save"),
// "answer", "message", "card 2", "Close", "Send Out", "backpack Close",
// "chat", or nothing ("").
bool menu_click(MenuScene& scene, SaveAnswers& save, Point at, std::string& hit);

// The menu screens played as a game attached to a desktop: painted again
// after every click that changes them.
class MenuGame final : public SaveAnswers, public GameHook {
 public:
  explicit MenuGame(MenuScene scene);
  // A game attached to the desktop, showing the scene.
  static std::shared_ptr<MenuGame> on(FakeDesktop& desktop, MenuScene scene);

  // What each click landed on (see menu_click).
  std::vector<std::string> hits;
  // Told after every click, with the number of clicks so far.
  std::function<void(int)> after_click;

  MenuScene scene() const;
  void set(MenuScene scene);  // shows it

  // GameHook.
  std::shared_ptr<const Painted> screen() override;
  bool open() override { return true; }
  void input(const Input& done) override;

 private:
  MenuScene scene_;
  std::shared_ptr<const Painted> painted_;
};

}  // namespace quarv::test

/*
 * Input is appended to the log before it takes effect, and a tick after it logs the events the
 * game has to tell, so a cause stands above its effects. Keys and characters also edit a copy of
 * the text field kept here, and the game is sent the whole text whenever they change it.
 * Receiver::start comes first, as it empties the log and writes the opening line.
 */
#include "receiver.h"

#include <cmath>

#include "base/files.h"
#include "base/unicode.h"

namespace quarv::practice {

std::atomic<bool> STOP{false};

// The game is held by pointer, so it must outlive the receiver. The zero of "t" is taken here.
Receiver::Receiver(GameModel& game, std::filesystem::path log)
    : game_(&game), log_(std::move(log)), started_(std::chrono::steady_clock::now()) {}

Result<Receiver> Receiver::start(GameModel& game, std::filesystem::path log) {
  if (auto made = files::write_replacing(log, ""); !made) return Error{made.error()};
  Receiver r(game, std::move(log));
  auto shown = game.screen();
  // The battles' layout: the overworld has no Mute button to place it by.
  Layout battles = game.battle_layout();
  const PixelRect& m = battles.mute;
  r.write({{"event", "started"},
           {"width", shown->frame.width},
           {"height", shown->frame.height},
           {"scale", battles.scale},
           {"mute", {m.x0, m.y0, m.x1, m.y1}}});
  // Events the game already holds follow the "started" line, never precede it.
  r.tick();
  return r;
}

void Receiver::write(Json line) {
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  Json out{{"t", std::round(t * 1000) / 1000}, {"screen", game_->screen_name()}};
  // The line's own keys win over "t" and "screen" should they share a name.
  out.update(line);
  // A log that fails later loses lines, never the game.
  (void)files::append(log_, json::compact(out) + "\n");
}

void Receiver::tick() {
  for (std::string& e : game_->new_events()) write({{"event", std::move(e)}});
}

void Receiver::click(int x, int y, bool right) {
  write({{"input", "click"}, {"x", x}, {"y", y}, {"button", right ? "right" : "left"}});
  game_->input(right ? test::Input::right_click(x, y) : test::Input::click(x, y));
  tick();
}

// A turn of -3 becomes three lines and three inputs of -1, each with its events right after it; 0
// does nothing.
void Receiver::wheel(int x, int y, int notches) {
  for (int i = 0; i < std::abs(notches); ++i) {
    int one = notches > 0 ? 1 : -1;
    write({{"input", "wheel"}, {"x", x}, {"y", y}, {"notches", one}});
    game_->input(test::Input::scroll(x, y, one));
    tick();
  }
}

void Receiver::key(std::string_view name, bool ctrl) {
  Json line{{"input", "key"}, {"key", name}};
  if (ctrl) line["ctrl"] = true;
  write(std::move(line));
  if (ctrl && name == "a") {
    selected_ = true;
  } else if (name == "BackSpace") {
    // Decoded so that one BackSpace removes a whole "é", not one of its two UTF-8 bytes.
    std::u32string chars = unicode::decode(field_);
    if (selected_) chars.clear();
    if (!chars.empty()) chars.pop_back();
    selected_ = false;
    // BackSpace in an empty field changes nothing, so the game gets no input for it.
    if (unicode::encode(chars) != field_) {
      field_ = unicode::encode(chars);
      field_changed();
    }
  } else if (name == "End") {
    selected_ = false;
  }
}

void Receiver::text(char32_t c) {
  if (selected_) field_.clear();
  selected_ = false;
  unicode::append(field_, c);
  std::string one;
  unicode::append(one, c);
  write({{"input", "text"}, {"text", one}, {"field", field_}});
  field_changed();
}

// The game reads the field as a whole, as the desktop types it.
void Receiver::field_changed() {
  game_->input(test::Input::type(field_));
  tick();
}

}  // namespace quarv::practice

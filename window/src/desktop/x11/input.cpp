// Pointer and keyboard input through XTest. The pauses between events are
// real time: the game samples input per frame, and a click that is over too
// soon is lost.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "base/unicode.h"
#include "desktop/platform.h"
#include "desktop/x11/connection.h"
#include "desktop/x11/x11_desktop.h"

namespace quarv::x11 {
namespace {

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Screen pixels as X's integer coordinates; NaN counts as 0.
int pixel(double v) {
  if (std::isnan(v)) return 0;
  return int(std::clamp(std::round(v), double(INT_MIN / 2), double(INT_MAX / 2)));
}

bool has_xtest(::Display* d) {
  int event_base, error_base, major, minor;
  return XTestQueryExtension(d, &event_base, &error_base, &major, &minor);
}

// Moves the pointer to a point of the primary screen.
void motion(Connection& c, int x, int y) {
  auto d = c.hold();
  if (!d || !has_xtest(d.get())) return;
  ScreenRect s = primary_screen(d.get());
  XTestFakeMotionEvent(d.get(), DefaultScreen(d.get()), s.x + x, s.y + y, CurrentTime);
  XFlush(d.get());
}

void button(Connection& c, unsigned int number, bool down) {
  auto d = c.hold();
  if (!d || !has_xtest(d.get())) return;
  XTestFakeButtonEvent(d.get(), number, down, CurrentTime);
  XFlush(d.get());
}

std::optional<Point> pointer(Connection& c) {
  auto d = c.hold();
  if (!d) return std::nullopt;
  Window root_w, child;
  int rx = 0, ry = 0, wx, wy;
  unsigned int mask;
  if (!XQueryPointer(d.get(), root(d.get()), &root_w, &child, &rx, &ry, &wx, &wy, &mask))
    return std::nullopt;
  ScreenRect s = primary_screen(d.get());
  return Point{double(rx - s.x), double(ry - s.y)};
}

// A key as XTest presses it: its code, with Shift when the symbol is the
// key's second one.
struct Key {
  KeyCode code = 0;
  bool shift = false;
};

class Keyboard {
 public:
  explicit Keyboard(::Display* d) {
    XDisplayKeycodes(d, &min_, &max_);
    syms_ = XGetKeyboardMapping(d, KeyCode(min_), max_ - min_ + 1, &per_);
  }
  ~Keyboard() {
    if (syms_) XFree(syms_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  std::optional<Key> find(KeySym sym) const {
    if (!syms_) return std::nullopt;
    for (int code = min_; code <= max_; ++code)
      for (int col = 0; col < std::min(per_, 2); ++col)
        if (at(code, col) == sym) return Key{KeyCode(code), col == 1};
    return std::nullopt;
  }

  // Codes with no symbol at all: no key of the keyboard sends them.
  std::vector<unsigned char> empty_codes() const {
    std::vector<unsigned char> out;
    for (int code = min_; syms_ && code <= max_; ++code) {
      bool empty = true;
      for (int col = 0; col < per_ && empty; ++col) empty = at(code, col) == NoSymbol;
      if (empty) out.push_back(static_cast<unsigned char>(code));
    }
    return out;
  }

  int per_code() const { return per_; }

 private:
  KeySym at(int code, int col) const { return syms_[(code - min_) * per_ + col]; }

  int min_ = 8, max_ = 255, per_ = 0;
  KeySym* syms_ = nullptr;
};

// The symbol of a character: Latin-1 has the old codes, the rest X's
// Unicode range. Control characters other than Enter and Tab have none.
KeySym keysym_of(char32_t c) {
  if (c == '\n') return XK_Return;
  if (c == '\t') return XK_Tab;
  if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return NoSymbol;
  if (c < 0x100) return KeySym(c);
  return KeySym(0x01000000 | c);
}

// How long the server's notice of a new key mapping may take to come back,
// and how long the other clients get to read the last keys before the
// borrowed codes are given back.
constexpr auto MAPPING_NOTICE_WAIT = std::chrono::milliseconds(250);
constexpr int MAPPING_SETTLE_MS = 100;

// Waits for the notice that the server sends every client after a change of
// the key mapping: once it is here, the clients have theirs before any key
// that follows. Takes every notice waiting, so none pile up.
void await_mapping_notice(::Display* d) {
  XSync(d, False);
  auto end = std::chrono::steady_clock::now() + MAPPING_NOTICE_WAIT;
  XEvent e;
  bool seen = false;
  while (true) {
    while (XCheckTypedEvent(d, MappingNotify, &e)) {
      XRefreshKeyboardMapping(&e.xmapping);
      seen = true;
    }
    if (seen || std::chrono::steady_clock::now() > end) return;
    pause_ms(2);
    XSync(d, False);
  }
}

// Types one text. Characters without a key borrow a spare code for their
// symbol; each character of the text keeps its own code while the text is
// typed, so a slow reader still finds the right symbol behind every press.
// The borrowed codes are given back to no symbol when the typist goes.
class Typist {
 public:
  explicit Typist(Connection& c) : c_(c) {}
  ~Typist() { give_back(); }
  Typist(const Typist&) = delete;
  Typist& operator=(const Typist&) = delete;

  bool tap(KeySym sym) { return send(sym, true, true); }
  bool down(KeySym sym) { return send(sym, true, false); }
  bool up(KeySym sym) { return send(sym, false, true); }

 private:
  bool send(KeySym sym, bool press, bool release) {
    auto d = c_.hold();
    if (!d || !has_xtest(d.get())) return false;
    if (!kb_) kb_ = std::make_unique<Keyboard>(d.get());
    std::optional<Key> key = lookup(d, sym);
    if (!key) return false;
    std::optional<Key> shift = key->shift ? kb_->find(XK_Shift_L) : std::nullopt;
    if (shift && press) XTestFakeKeyEvent(d.get(), shift->code, True, CurrentTime);
    if (press) XTestFakeKeyEvent(d.get(), key->code, True, CurrentTime);
    if (release) XTestFakeKeyEvent(d.get(), key->code, False, CurrentTime);
    if (shift && release) XTestFakeKeyEvent(d.get(), shift->code, False, CurrentTime);
    XFlush(d.get());
    return true;
  }

  std::optional<Key> lookup(Connection::Held& d, KeySym sym) {
    if (auto lent = lent_.find(sym); lent != lent_.end()) return Key{lent->second, false};
    ServerNotes& notes = d.notes();
    if (!notes.spare_keys_known) {
      notes.spare_keys = kb_->empty_codes();
      notes.spare_keys_known = true;
    }
    const std::vector<unsigned char>& spare = notes.spare_keys;
    // The table read at the start stays right for every code not lent since;
    // a spare code still holding the symbol from an earlier text is kept for it.
    if (auto key = kb_->find(sym)) {
      if (std::find(spare.begin(), spare.end(), key->code) != spare.end()) lent_[sym] = key->code;
      return key;
    }
    if (spare.empty()) return std::nullopt;
    KeyCode code = free_spare(spare);
    std::erase_if(lent_, [&](const auto& kv) { return kv.second == code; });
    std::vector<KeySym> syms(std::size_t(std::max(kb_->per_code(), 1)), sym);
    XChangeKeyboardMapping(d.get(), code, int(syms.size()), syms.data(), 1);
    await_mapping_notice(d.get());
    lent_[sym] = code;
    borrowed_.insert(code);
    return Key{code, false};
  }

  void give_back() {
    if (borrowed_.empty()) return;
    pause_ms(MAPPING_SETTLE_MS);
    auto d = c_.hold();
    if (!d) return;
    std::vector<KeySym> none(std::size_t(std::max(kb_->per_code(), 1)), NoSymbol);
    for (KeyCode code : borrowed_) XChangeKeyboardMapping(d.get(), code, int(none.size()), none.data(), 1);
    await_mapping_notice(d.get());
  }

  // A spare code this text has not lent yet; with more characters than
  // spare codes, the loans go round.
  KeyCode free_spare(const std::vector<unsigned char>& spare) {
    for (unsigned char code : spare)
      if (std::none_of(lent_.begin(), lent_.end(), [&](const auto& kv) { return kv.second == code; }))
        return code;
    return spare[next_spare_++ % spare.size()];
  }

  Connection& c_;
  std::unique_ptr<Keyboard> kb_;
  std::map<KeySym, KeyCode> lent_;
  std::set<KeyCode> borrowed_;  // spare codes this typist gave a symbol
  std::size_t next_spare_ = 0;
};

}  // namespace

void X11Desktop::move_to(double x, double y) { motion(*x_, pixel(x), pixel(y)); }

void X11Desktop::click(double x, double y, bool right) {
  // In from the left with a small wiggle, as a hand would: some games ignore
  // a press that arrives with no movement before it.
  int px = pixel(x), py = pixel(y);
  unsigned int which = right ? Button3 : Button1;
  motion(*x_, px - 3, py);
  pause_ms(30);
  motion(*x_, px - 1, py);
  pause_ms(20);
  motion(*x_, px, py);
  motion(*x_, px + 1, py);
  motion(*x_, px, py);
  pause_ms(50);
  button(*x_, which, true);
  pause_ms(40);
  button(*x_, which, false);
  pause_ms(30);
}

void X11Desktop::scroll(double x, double y, std::int32_t notches) {
  int px = pixel(x), py = pixel(y);
  motion(*x_, px, py);
  motion(*x_, px + 1, py);
  motion(*x_, px, py);
  pause_ms(40);
  // Button 4 turns the wheel away from the user; the most negative count has
  // no magnitude that fits and turns nothing.
  unsigned int which = notches > 0 ? Button4 : Button5;
  std::int64_t steps = notches == INT32_MIN ? 0 : std::abs(std::int64_t(notches));
  for (std::int64_t i = 0; i < steps; ++i) {
    button(*x_, which, true);
    button(*x_, which, false);
    pause_ms(25);
  }
}

// None without a display, or with the pointer on another X screen.
std::optional<Point> X11Desktop::cursor_pos() { return pointer(*x_); }

bool X11Desktop::cursor_in_corner() {
  return desktop::pointer_in_corner([this] { return pointer(*x_); },
                                    [this] {
                                      ScreenRect s;
                                      if (auto d = x_->hold()) s = primary_screen(d.get());
                                      return desktop::ScreenSize{double(s.width), double(s.height)};
                                    });
}

bool X11Desktop::type_text(std::string_view text) {
  Typist t(*x_);
  // Select all and delete, then End and a row of backspaces for fields that
  // do not know select-all.
  if (!t.down(XK_Control_L)) return false;
  pause_ms(50);
  t.down(XK_a);
  pause_ms(50);
  t.up(XK_a);
  pause_ms(30);
  t.up(XK_Control_L);
  pause_ms(50);
  t.tap(XK_BackSpace);
  pause_ms(50);
  t.tap(XK_End);
  for (int i = 0; i < 24; ++i) {
    pause_ms(12);
    t.tap(XK_BackSpace);
  }
  pause_ms(50);
  bool all = true;
  for (char32_t c : unicode::decode(text)) {
    KeySym sym = keysym_of(c);
    all = (sym != NoSymbol && t.tap(sym)) && all;
    pause_ms(40);
  }
  return all;
}

}  // namespace quarv::x11

// The keys thread's view of the keyboard: which keys are down now.
#include <X11/keysym.h>

#include "desktop/x11/connection.h"
#include "desktop/x11/x11_desktop.h"

namespace quarv::x11 {

struct X11KeyReader::Keys {
  bool known = false;
  KeyCode ctrl[2] = {}, shift[2] = {}, h = 0, n = 0, l = 0;
};

X11KeyReader::X11KeyReader() : x_(std::make_unique<Connection>()), keys_(std::make_unique<Keys>()) {}

X11KeyReader::~X11KeyReader() = default;

desktop::KeySample X11KeyReader::read() {
  auto d = x_->hold();
  if (!d) return {};
  Keys& k = *keys_;
  if (!k.known) {
    auto code = [&](KeySym s) { return XKeysymToKeycode(d.get(), s); };
    k = {true, {code(XK_Control_L), code(XK_Control_R)}, {code(XK_Shift_L), code(XK_Shift_R)},
         code(XK_h), code(XK_n), code(XK_l)};
  }
  char map[32] = {};
  XQueryKeymap(d.get(), map);
  auto down = [&](KeyCode c) { return c != 0 && (map[c / 8] >> (c % 8)) & 1; };
  desktop::KeySample s;
  s.ctrl = down(k.ctrl[0]) || down(k.ctrl[1]);
  s.shift = down(k.shift[0]) || down(k.shift[1]);
  s.h = down(k.h);
  s.n = down(k.n);
  s.l = down(k.l);
  // Key codes start at 8; the map holds no mouse buttons.
  for (int c = 8; c < 256 && !s.any; ++c) s.any = down(KeyCode(c));
  return s;
}

}  // namespace quarv::x11

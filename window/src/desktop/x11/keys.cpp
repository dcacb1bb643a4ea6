// The keys thread's view of the keyboard: which keys are down now.
//
// Asking the server (XQueryKeymap) on each 40 ms tick costs a round trip, most
// of the keys thread's time. So the reader follows the server's raw key events
// and asks only while it believes a key is down: the answer then stands in for
// the events, so a release it was never told of cannot leave a key held. With
// no key down it need not tick at all, and sleeps until the server sends
// something. A server without XInput 2 is asked on every tick.
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <thread>

#include "desktop/x11/connection.h"
#include "desktop/x11/x11_desktop.h"

namespace quarv::x11 {
namespace {

using KeyMap = std::array<char, 32>;

bool down_in(const KeyMap& map, KeyCode c) { return c != 0 && (map[c / 8] >> (c % 8)) & 1; }

bool any_down(const KeyMap& map) {
  return std::any_of(map.begin(), map.end(), [](char bits) { return bits != 0; });
}

void set_in(KeyMap& map, int c, bool down) {
  if (c < 0 || c >= 256) return;
  char bit = char(1 << (c % 8));
  map[std::size_t(c / 8)] = char(down ? map[std::size_t(c / 8)] | bit : map[std::size_t(c / 8)] & ~bit);
}

KeyMap query(::Display* d) {
  KeyMap map{};
  XQueryKeymap(d, map.data());
  return map;
}

// The XInput 2 opcode once raw key events are selected on the root, else 0.
// Version 2.2 is asked for: from 2.1 on, raw events come even while another
// client grabs the keyboard.
int watch_raw_keys(::Display* d) {
  int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return 0;
  if (XIQueryVersion(d, &major, &minor) != Success || major < 2) return 0;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
  ErrorTrap trap(d);
  XISelectEvents(d, root(d), &mask, 1);
  XSync(d, False);
  return trap.failed() ? 0 : opcode;
}

// Applies the raw key events the server has sent, without asking it anything.
void follow_events(::Display* d, int opcode, KeyMap& map) {
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    XGenericEventCookie& cookie = e.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != opcode || !XGetEventData(d, &cookie)) continue;
    if (cookie.evtype == XI_RawKeyPress || cookie.evtype == XI_RawKeyRelease)
      set_in(map, static_cast<XIRawEvent*>(cookie.data)->detail, cookie.evtype == XI_RawKeyPress);
    XFreeEventData(d, &cookie);
  }
}

}  // namespace

struct X11KeyReader::Keys {
  bool known = false;
  KeyCode ctrl[2] = {}, shift[2] = {}, h = 0, n = 0, l = 0;
  ::Display* watched = nullptr;  // the connection the events were selected on
  int opcode = 0;
  KeyMap map{};
};

X11KeyReader::X11KeyReader(std::chrono::milliseconds idle_limit)
    : idle_limit_(idle_limit), x_(std::make_unique<Connection>()), keys_(std::make_unique<Keys>()) {}

X11KeyReader::~X11KeyReader() = default;

desktop::KeySample X11KeyReader::read() {
  auto d = x_->hold();
  if (!d) return {};
  Keys& k = *keys_;
  if (!k.known) {
    auto code = [&](KeySym s) { return XKeysymToKeycode(d.get(), s); };
    k.ctrl[0] = code(XK_Control_L), k.ctrl[1] = code(XK_Control_R);
    k.shift[0] = code(XK_Shift_L), k.shift[1] = code(XK_Shift_R);
    k.h = code(XK_h), k.n = code(XK_n), k.l = code(XK_l);
    k.known = true;
  }
  bool ask = true;
  if (k.watched != d.get()) {
    k.watched = d.get();
    k.opcode = watch_raw_keys(d.get());
  } else if (k.opcode) {
    follow_events(d.get(), k.opcode, k.map);
    ask = any_down(k.map);
  }
  if (ask) k.map = query(d.get());
  auto down = [&](KeyCode c) { return down_in(k.map, c); };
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

void X11KeyReader::wait(std::chrono::milliseconds tick) {
  int fd = -1;
  {
    auto d = x_->hold();
    const Keys& k = *keys_;
    if (d && k.opcode && k.watched == d.get() && !any_down(k.map)) {
      if (XEventsQueued(d.get(), QueuedAfterFlush) > 0) return;
      fd = ConnectionNumber(d.get());
    }
  }
  // Polled without the connection's lock, which the end of the process
  // waits for; only this thread uses the connection.
  pollfd server{fd, POLLIN, 0};
  if (fd >= 0 && ::poll(&server, 1, int(idle_limit_.count())) >= 0 &&
      !(server.revents & (POLLERR | POLLHUP | POLLNVAL)))
    return;
  std::this_thread::sleep_for(tick);
}

}  // namespace quarv::x11

/*
 * Looks up other programs' windows through Xlib and plays keyboard and mouse input through the
 * XTest extension. Functions that talk to the X server open a Connection of their own, closed when
 * they return, and give up quietly when no display opens. find_window and ask_to_close share one
 * recursive search of the window tree by title. The input functions name no window: events go
 * wherever the server's focus and pointer are.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "support/screen_window.h"

namespace quarv::test {
namespace {

// One connection for one question: the tests ask seldom.
struct Connection {
  Display* display = XOpenDisplay(nullptr);
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

// Reads up to 64 items, and answers an empty list when the property is absent or not in 32-bit
// format. Xlib hands 32-bit items over as C longs, eight bytes each on 64-bit Linux, hence the
// cast.
std::vector<unsigned long> property(Display* d, Window w, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

std::string title_of(Display* d, Window w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(d, w, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

// Depth first: a window manager keeps clients inside frames of its own.
Window find(Display* d, Window parent, std::string_view title) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    // Only a viewable window matches; an unmapped one with the same title is passed over, but its
    // children are still searched.
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && title_of(d, children[i]) == title)
      found = children[i];
    else
      found = find(d, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

std::pair<int, int> screen_size() {
  Connection c;
  if (!c.display) return {0, 0};
  return {DisplayWidth(c.display, DefaultScreen(c.display)), DisplayHeight(c.display, DefaultScreen(c.display))};
}

std::optional<ScreenWindow> find_window(std::string_view title) {
  Connection c;
  if (!c.display) return std::nullopt;
  Window w = find(c.display, DefaultRootWindow(c.display), title);
  if (!w) return std::nullopt;
  XWindowAttributes a;
  Window child = 0;
  ScreenWindow out;
  XGetWindowAttributes(c.display, w, &a);
  // A client's own coordinates are relative to its parent, which may be a window manager's frame,
  // so its origin is translated to the root window.
  XTranslateCoordinates(c.display, w, DefaultRootWindow(c.display), 0, 0, &out.left, &out.top, &child);
  out.width = a.width;
  out.height = a.height;
  // Motif's hints: the second field, when its flag says so, holds the
  // decorations (none: 0).
  std::vector<unsigned long> motif = property(c.display, w, "_MOTIF_WM_HINTS", AnyPropertyType);
  // Flags 2 with decorations 0 means undecorated; a missing property or a clear flag bit counts as
  // decorated.
  out.decorated = !(motif.size() >= 3 && (motif[0] & 2) && motif[2] == 0);
  Atom above = XInternAtom(c.display, "_NET_WM_STATE_ABOVE", False);
  for (unsigned long s : property(c.display, w, "_NET_WM_STATE", XA_ATOM)) out.on_top = out.on_top || s == above;
  return out;
}

bool ask_to_close(std::string_view title) {
  Connection c;
  if (!c.display) return false;
  Window w = find(c.display, DefaultRootWindow(c.display), title);
  if (!w) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(c.display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(c.display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask X delivers the message to the client that created the window. True
  // means it was sent, not that the window has closed.
  XSendEvent(c.display, w, False, NoEventMask, &e);
  XFlush(c.display);
  return true;
}

// X11 has no message boxes of the program's.
bool close_message_box(std::string_view) { return false; }

void type_keys(std::string_view text) {
  Connection c;
  if (!c.display) return;
  KeyCode shift = XKeysymToKeycode(c.display, XK_Shift_L);
  for (char ch : text) {
    // This looks keysyms up by name: "a" is its own name, but "/" is called slash, so it takes the
    // fallback and becomes keysym 0x2F.
    KeySym sym = XStringToKeysym(std::string(1, ch).c_str());
    if (sym == NoSymbol) sym = KeySym(static_cast<unsigned char>(ch));  // Latin-1 keysyms are the code points
    KeyCode key = XKeysymToKeycode(c.display, sym);
    if (!key) continue;
    // 'A' lies on a key whose plain keysym is 'a'; the two differ, so Shift is held around the
    // key.
    bool shifted = XkbKeycodeToKeysym(c.display, key, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(c.display, shift, True, CurrentTime);
    XTestFakeKeyEvent(c.display, key, True, CurrentTime);
    XTestFakeKeyEvent(c.display, key, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(c.display, shift, False, CurrentTime);
    XFlush(c.display);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

void press_escape() {
  Connection c;
  if (!c.display) return;
  KeyCode key = XKeysymToKeycode(c.display, XK_Escape);
  XTestFakeKeyEvent(c.display, key, True, CurrentTime);
  XTestFakeKeyEvent(c.display, key, False, CurrentTime);
  XFlush(c.display);
}

void drag(int x0, int y0, int x1, int y1, double seconds) {
  Connection c;
  if (!c.display) return;
  constexpr int STEPS = 30;
  XTestFakeMotionEvent(c.display, -1, x0, y0, CurrentTime);
  XFlush(c.display);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeButtonEvent(c.display, 1, True, CurrentTime);
  XFlush(c.display);
  for (int i = 1; i <= STEPS; ++i) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / STEPS));
    // Each point is worked out from the start, so rounding does not add up: from 0 to 100 the
    // first step lands on 3 and the thirtieth exactly on 100.
    XTestFakeMotionEvent(c.display, -1, x0 + (x1 - x0) * i / STEPS, y0 + (y1 - y0) * i / STEPS, CurrentTime);
    XFlush(c.display);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeButtonEvent(c.display, 1, False, CurrentTime);
  XFlush(c.display);
}

}  // namespace quarv::test

// The game window: a visible top-level window titled exactly "Roblox".
#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "desktop/x11/connection.h"
#include "desktop/x11/x11_desktop.h"

namespace quarv::x11 {
namespace {

constexpr std::string_view GAME_TITLE = "Roblox";

// Takes the first match in the order client_windows gives. The comparison is exact and
// case-sensitive, so "Roblox Studio" is passed over. None is 0, which lets focus_roblox use the
// result as a condition.
Window find_game(::Display* d) {
  for (Window w : client_windows(d))
    if (window_title(d, w) == GAME_TITLE && is_visible(d, w)) return w;
  return None;
}

bool manager_supports(::Display* d, const char* name) {
  Atom wanted = atom(d, name);
  for (unsigned long a : cardinal_list(d, root(d), "_NET_SUPPORTED", XA_ATOM))
    if (a == wanted) return true;
  return false;
}

// The window belongs to another program and may vanish between being listed and being asked about;
// the trap turns that X error into false. IsViewable also demands that the window's ancestors are
// mapped.
bool viewable(::Display* d, Window w) {
  XWindowAttributes attrs;
  ErrorTrap trap(d);
  return XGetWindowAttributes(d, w, &attrs) && !trap.failed() && attrs.map_state == IsViewable;
}

void bring_up(::Display* d, Window w) {
  ErrorTrap trap(d);
  // Mapping a minimised window asks its manager to restore it.
  if (is_iconic(d, w) || !viewable(d, w))
    XMapRaised(d, w);
  else
    XRaiseWindow(d, w);
  if (manager_supports(d, "_NET_ACTIVE_WINDOW")) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: managers honour it over focus stealing rules
    e.xclient.data.l[1] = CurrentTime;
    // Sent to the root window with both substructure masks, since that is where a window manager
    // listens; the window meant is named inside the event.
    XSendEvent(d, root(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    // Without a manager that takes the message, focus is set directly. The server must have
    // handled the mapping first, and setting focus on a window that is not viewable is an X error,
    // hence the second check.
    XSync(d, False);
    if (viewable(d, w)) XSetInputFocus(d, w, RevertToParent, CurrentTime);
  }
  XFlush(d);
  trap.failed();
}

// Xft.dpi of the desktop's resources, the scaling that toolkits follow.
int scaling_percent(::Display* d) {
  const char* resources = XResourceManagerString(d);
  if (!resources) return 100;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  char* type = nullptr;
  XrmValue value{};
  int percent = 100;
  if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    double dpi = std::atof(value.addr);
    // 96 dpi counts as 100%: 120 gives 12000 / 96 = 125. Fractions are cut off, and text that is
    // no number reads as 0 and leaves 100.
    if (dpi > 0) percent = int(unsigned(dpi) * 100 / 96);
  }
  // value.addr points into the database, so the number has to be read before this.
  if (db) XrmDestroyDatabase(db);
  return percent;
}

// The position is relative to the given screen: a window at x 2020 on a screen that starts at 1920
// is shown at 100.
std::string describe(::Display* d, Window w, const ScreenRect& screen) {
  ScreenRect r = window_rect(d, w);
  return fmt::format("\"{}\" {}x{} at ({}, {}){}", window_title(d, w), r.width, r.height,
                     r.x - screen.x, r.y - screen.y, is_iconic(d, w) ? " minimized" : "");
}

bool game_in_front(::Display* d, ServerNotes& notes) {
  std::string title;
  return active_window(d, notes, &title) != None && title == GAME_TITLE;
}

}  // namespace

bool X11Desktop::roblox_open() {
  auto d = x_->hold();
  return d && find_game(d.get()) != None;
}

bool X11Desktop::roblox_in_front() {
  auto d = x_->hold();
  return d && game_in_front(d.get(), d.notes());
}

void X11Desktop::focus_roblox() {
  if (auto d = x_->hold()) {
    // The connection is let go at the end of the enclosing if, so the pause below doesn't keep
    // other threads from it. The pause happens even when no window was found.
    if (Window w = find_game(d.get())) bring_up(d.get(), w);
  }
  // The window needs time to come up before anything clicks into it.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
}

std::string X11Desktop::diagnose_report() {
  auto d = x_->hold();
  if (!d) return fmt::format("main screen: none (cannot open the X display {})", display_name());
  ScreenRect s = primary_screen(d.get());
  std::vector<std::string> games;
  // Looser than find_game: any visible title containing "roblox" in any case is listed, so a near
  // miss shows up in the report although the game test rejects it.
  for (Window w : client_windows(d.get()))
    if (is_visible(d.get(), w) &&
        unicode::to_lower(window_title(d.get(), w)).find("roblox") != std::string::npos)
      games.push_back(describe(d.get(), w, s));
  std::string front;
  active_window(d.get(), d.notes(), &front);
  std::vector<std::string> lines{
      fmt::format("main screen: {}x{} (Quarv watches it)", s.width, s.height),
      fmt::format("display scaling: {}%", scaling_percent(d.get())),
      fmt::format("Roblox windows: {}", games.empty() ? "none open" : text::join(games, "; ")),
      fmt::format("in front: \"{}\"", front),
      fmt::format("Roblox in front: {}", game_in_front(d.get(), d.notes())),
  };
  return text::join(lines, "\n");
}

}  // namespace quarv::x11

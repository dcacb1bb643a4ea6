#include "desktop/x11/connection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "base/unicode.h"

namespace quarv::x11 {
namespace {

// X errors are reported on the thread that waits for the server's answer,
// which is the one holding the connection.
thread_local ErrorTrap* open_trap = nullptr;

// Errors never end the program: a window that vanished between two requests
// is an everyday event here. Errors outside a trap are dropped.
int on_x_error(::Display* d, XErrorEvent* e) {
  if (open_trap) open_trap->note(d, e->serial);
  return 0;
}

// Xlib frees its global locks as the process ends, while the keys thread and
// sound threads may still be talking to the server. Every use of a connection
// passes this gate, and at exit it is closed for good: calls in flight finish,
// later ones wait for the end. Made with the first connection, before any
// thread can use one, and never destroyed.
std::shared_mutex& xlib_gate() {
  static std::shared_mutex* gate = [] {
    auto* g = new std::shared_mutex;
    std::atexit([] { xlib_gate().lock(); });
    return g;
  }();
  return *gate;
}

void prepare_xlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(on_x_error);
  });
}

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

// A property's items: bytes for format 8, longs for format 32.
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  std::unique_ptr<unsigned char, XFreeDeleter> data;
};

Property read_property(::Display* d, Window w, Atom name) {
  Property p;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  ErrorTrap trap(d);
  int status = XGetWindowProperty(d, w, name, 0, LONG_MAX / 4, False, AnyPropertyType, &p.type,
                                  &p.format, &p.count, &after, &data);
  p.data.reset(data);
  if (status != Success || trap.failed() || !data) return Property{};
  return p;
}

std::string latin1_to_utf8(const unsigned char* s, unsigned long n) {
  std::string out;
  for (unsigned long i = 0; i < n; ++i) unicode::append(out, char32_t(s[i]));
  return out;
}

struct Tree {
  Window parent = None;
  std::vector<Window> children;
};

Tree tree_of(::Display* d, Window w) {
  Window root_w = None, parent = None, *children = nullptr;
  unsigned int n = 0;
  ErrorTrap trap(d);
  Tree t;
  if (XQueryTree(d, w, &root_w, &parent, &children, &n)) {
    t.parent = parent;
    if (children) t.children.assign(children, children + n);
  }
  if (children) XFree(children);
  return trap.failed() ? Tree{} : t;
}

bool has_wm_state(::Display* d, Window w) {
  return read_property(d, w, atom(d, "WM_STATE")).type != None;
}

// The client inside a window manager's frame, or the window itself; `title`
// (when given) gets the title of the window itself when that is the client.
// A titled window needs no second question, so the title is read first.
Window client_of(::Display* d, Window w, std::optional<std::string>* title = nullptr) {
  std::string own = window_title(d, w);
  if (!own.empty() || has_wm_state(d, w)) {
    if (title) *title = std::move(own);
    return w;
  }
  for (Window c : tree_of(d, w).children)
    if (has_wm_state(d, c)) return c;
  return None;
}

}  // namespace

Connection::Connection() { xlib_gate(); }

Connection::~Connection() {
  if (display_) XCloseDisplay(display_);
}

Connection::Held Connection::hold() {
  Held held;
  held.gate_ = std::shared_lock(xlib_gate());
  prepare_xlib();
  held.lock_ = std::unique_lock(lock_);
  if (!display_) {
    auto now = std::chrono::steady_clock::now();
    if (failed_at_ && now - *failed_at_ < std::chrono::seconds(1)) return held;
    display_ = open_display();
    if (!display_) failed_at_ = now;
  }
  held.display_ = display_;
  held.notes_ = &notes_;
  return held;
}

std::string display_name() {
  const char* name = std::getenv("DISPLAY");
  return name && *name ? name : "(DISPLAY is not set)";
}

::Display* open_display() {
  if (::Display* d = XOpenDisplay(nullptr)) return d;
  return XOpenDisplay(nullptr);
}

ErrorTrap::ErrorTrap(::Display* d) : display_(d), first_(NextRequest(d)), outer_(open_trap) {
  open_trap = this;
}

ErrorTrap::~ErrorTrap() {
  open_trap = outer_;
  if (hit_ && outer_) outer_->hit_ = true;
}

bool ErrorTrap::failed() {
  // A request with an answer has already brought its error; only requests
  // still in flight need the round trip.
  if (LastKnownRequestProcessed(display_) + 1 < NextRequest(display_)) XSync(display_, False);
  return hit_;
}

void ErrorTrap::note(::Display* d, unsigned long serial) {
  if (d == display_ && serial >= first_) hit_ = true;
}

Atom atom(::Display* d, const char* name) { return XInternAtom(d, name, False); }

Window root(::Display* d) { return DefaultRootWindow(d); }

ScreenRect primary_screen(::Display* d) {
  int event_base = 0, error_base = 0;
  std::optional<ScreenRect> found;
  if (XRRQueryExtension(d, &event_base, &error_base)) {
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root(d));
    auto lit = [&](RROutput o) -> std::optional<ScreenRect> {
      std::optional<ScreenRect> r;
      XRROutputInfo* out = XRRGetOutputInfo(d, res, o);
      if (out && out->connection == RR_Connected && out->crtc) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, out->crtc);
        if (crtc && crtc->width > 0 && crtc->height > 0)
          r = ScreenRect{crtc->x, crtc->y, int(crtc->width), int(crtc->height)};
        if (crtc) XRRFreeCrtcInfo(crtc);
      }
      if (out) XRRFreeOutputInfo(out);
      return r;
    };
    if (res) {
      RROutput primary = XRRGetOutputPrimary(d, root(d));
      if (primary) found = lit(primary);
      for (int i = 0; i < res->noutput && !found; ++i) found = lit(res->outputs[i]);
      XRRFreeScreenResources(res);
    }
  }
  if (found) return *found;
  int screen = DefaultScreen(d);
  return {0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
}

ScreenRect kept_primary_screen(::Display* d, ServerNotes& notes) {
  if (!notes.screens_watched) {
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(d, &event_base, &error_base))
      XRRSelectInput(d, root(d), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    notes.screens_watched = true;
  }
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    XRRUpdateConfiguration(&e);
    notes.screen.reset();
  }
  if (!notes.screen) notes.screen = primary_screen(d);
  return *notes.screen;
}

std::vector<unsigned long> cardinal_list(::Display* d, Window w, const char* name, Atom type) {
  Property p = read_property(d, w, atom(d, name));
  if (p.type != type || p.format != 32) return {};
  auto items = reinterpret_cast<const unsigned long*>(p.data.get());
  return {items, items + p.count};
}

std::string window_title(::Display* d, Window w) {
  Atom utf8 = atom(d, "UTF8_STRING");
  Property net = read_property(d, w, atom(d, "_NET_WM_NAME"));
  if (net.type == utf8 && net.format == 8 && net.count > 0)
    return unicode::sanitize({reinterpret_cast<const char*>(net.data.get()), net.count});
  Property old = read_property(d, w, XA_WM_NAME);
  if (old.format != 8 || old.count == 0) return {};
  if (old.type == XA_STRING) return latin1_to_utf8(old.data.get(), old.count);
  if (old.type == utf8)
    return unicode::sanitize({reinterpret_cast<const char*>(old.data.get()), old.count});
  // Compound text and the like: Xlib converts.
  XTextProperty tp{old.data.get(), old.type, old.format, old.count};
  char** list = nullptr;
  int n = 0;
  std::string out;
  if (Xutf8TextPropertyToTextList(d, &tp, &list, &n) >= Success && list && n > 0) out = list[0];
  if (list) XFreeStringList(list);
  return unicode::sanitize(out);
}

bool is_iconic(::Display* d, Window w) {
  auto state = cardinal_list(d, w, "WM_STATE", atom(d, "WM_STATE"));
  if (!state.empty() && state[0] == IconicState) return true;
  Atom hidden = atom(d, "_NET_WM_STATE_HIDDEN");
  for (unsigned long a : cardinal_list(d, w, "_NET_WM_STATE", XA_ATOM))
    if (a == hidden) return true;
  return false;
}

bool is_visible(::Display* d, Window w) {
  XWindowAttributes attrs;
  ErrorTrap trap(d);
  bool got = XGetWindowAttributes(d, w, &attrs) != 0;
  if (trap.failed() || !got) return false;
  return attrs.map_state == IsViewable || is_iconic(d, w);
}

std::vector<Window> client_windows(::Display* d) {
  std::vector<Window> out;
  for (unsigned long w : cardinal_list(d, root(d), "_NET_CLIENT_LIST", XA_WINDOW)) out.push_back(w);
  if (!out.empty()) return out;
  for (Window top : tree_of(d, root(d)).children)
    if (Window c = client_of(d, top)) out.push_back(c);
  return out;
}

namespace {

Window find_active_window(::Display* d, std::optional<std::string>* title) {
  auto active = cardinal_list(d, root(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active.empty()) return active[0];
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None || focus == PointerRoot) return None;
  // Up to the child of the root, then to the client inside it.
  for (Window w = focus; w && w != root(d); w = tree_of(d, w).parent) focus = w;
  return client_of(d, focus, title);
}

}  // namespace

Window active_window(::Display* d, std::string* title) {
  std::optional<std::string> read;
  Window w = find_active_window(d, &read);
  if (title) *title = w == None ? std::string() : read ? std::move(*read) : window_title(d, w);
  return w;
}

ScreenRect window_rect(::Display* d, Window w) {
  XWindowAttributes attrs;
  ErrorTrap trap(d);
  if (!XGetWindowAttributes(d, w, &attrs)) return {};
  int x = 0, y = 0;
  Window child = None;
  XTranslateCoordinates(d, w, root(d), 0, 0, &x, &y, &child);
  if (trap.failed()) return {};
  return {x, y, attrs.width, attrs.height};
}

}  // namespace quarv::x11

#include "desktop/x11/connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fmt/format.h>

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

// Xlib does not say why it could not connect; XCB, asked again, does.
std::string connect_failure() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  int code = xcb_connection_has_error(c);
  xcb_disconnect(c);
  switch (code) {
    case 0:
      return "the server refused the connection";
    case XCB_CONN_ERROR:
      return "no X server answers there, or it refused the connection";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "that isn't a display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "its server has no such screen";
    default:
      return fmt::format("the connection failed (XCB error {})", code);
  }
}

void prepare_xlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(on_x_error);
  });
}

// Questions that need no answer of each other are sent together and their
// answers then taken in turn: one round trip to the server for all of them.
// Through XCB, whose requests answer errors with the reply instead of the
// error handler: a window gone in between simply has no answer.
xcb_connection_t* xcb(::Display* d) { return XGetXCBConnection(d); }

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// A property's items: bytes for format 8, 32-bit words for format 32.
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  const unsigned char* data = nullptr;
  std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply;
};

using PropertyAsk = xcb_get_property_cookie_t;

PropertyAsk ask_property(::Display* d, Window w, Atom name) {
  return xcb_get_property(xcb(d), 0, xcb_window_t(w), xcb_atom_t(name), XCB_GET_PROPERTY_TYPE_ANY, 0,
                          UINT32_MAX / 4);
}

Property answer(::Display* d, PropertyAsk ask) {
  xcb_generic_error_t* error = nullptr;
  Property p;
  p.reply.reset(xcb_get_property_reply(xcb(d), ask, &error));
  std::free(error);
  if (!p.reply || p.reply->type == XCB_NONE) return Property{};
  p.type = p.reply->type;
  p.format = p.reply->format;
  p.count = p.reply->value_len;
  p.data = static_cast<const unsigned char*>(xcb_get_property_value(p.reply.get()));
  return p;
}

Property read_property(::Display* d, Window w, Atom name) { return answer(d, ask_property(d, w, name)); }

std::vector<unsigned long> items_of(const Property& p, Atom type) {
  if (p.type != type || p.format != 32) return {};
  auto items = reinterpret_cast<const std::uint32_t*>(p.data);
  return {items, items + p.count};
}

std::string latin1_to_utf8(const unsigned char* s, unsigned long n) {
  std::string out;
  for (unsigned long i = 0; i < n; ++i) unicode::append(out, char32_t(s[i]));
  return out;
}

struct TitleAsk {
  PropertyAsk net, old;
};

TitleAsk ask_title(::Display* d, Window w) {
  return {ask_property(d, w, atom(d, "_NET_WM_NAME")), ask_property(d, w, XA_WM_NAME)};
}

std::string title_of(::Display* d, const TitleAsk& ask) {
  Atom utf8 = atom(d, "UTF8_STRING");
  Property net = answer(d, ask.net), old = answer(d, ask.old);
  if (net.type == utf8 && net.format == 8 && net.count > 0)
    return unicode::sanitize({reinterpret_cast<const char*>(net.data), net.count});
  if (old.format != 8 || old.count == 0) return {};
  if (old.type == XA_STRING) return latin1_to_utf8(old.data, old.count);
  if (old.type == utf8) return unicode::sanitize({reinterpret_cast<const char*>(old.data), old.count});
  // Compound text and the like: Xlib converts.
  XTextProperty tp{const_cast<unsigned char*>(old.data), old.type, old.format, old.count};
  char** list = nullptr;
  int n = 0;
  std::string out;
  if (Xutf8TextPropertyToTextList(d, &tp, &list, &n) >= Success && list && n > 0) out = list[0];
  if (list) XFreeStringList(list);
  return unicode::sanitize(out);
}

struct Tree {
  Window parent = None;
  std::vector<Window> children;
};

using TreeAsk = xcb_query_tree_cookie_t;

TreeAsk ask_tree(::Display* d, Window w) { return xcb_query_tree(xcb(d), xcb_window_t(w)); }

Tree answer(::Display* d, TreeAsk ask) {
  xcb_generic_error_t* error = nullptr;
  std::unique_ptr<xcb_query_tree_reply_t, FreeDeleter> reply(xcb_query_tree_reply(xcb(d), ask, &error));
  std::free(error);
  Tree t;
  if (!reply) return t;
  t.parent = reply->parent;
  const xcb_window_t* children = xcb_query_tree_children(reply.get());
  t.children.assign(children, children + xcb_query_tree_children_length(reply.get()));
  return t;
}

Tree tree_of(::Display* d, Window w) { return answer(d, ask_tree(d, w)); }

// What a window's client test needs, asked at once.
struct WindowAsk {
  TitleAsk title;
  PropertyAsk state;
  TreeAsk tree;
};

WindowAsk ask_window(::Display* d, Window w) {
  return {ask_title(d, w), ask_property(d, w, atom(d, "WM_STATE")), ask_tree(d, w)};
}

struct WindowFacts {
  std::string title;
  bool client = false;  // it has a window manager's WM_STATE
  Tree tree;
};

WindowFacts answer(::Display* d, const WindowAsk& ask) {
  WindowFacts f;
  f.title = title_of(d, ask.title);
  f.client = answer(d, ask.state).type != None;
  f.tree = answer(d, ask.tree);
  return f;
}

// The client inside a window manager's frame, or the window itself; `title`
// (when given) gets the title of the window itself when that is the client.
Window client_of(::Display* d, Window w, WindowFacts facts, std::optional<std::string>* title) {
  if (!facts.title.empty() || facts.client) {
    if (title) *title = std::move(facts.title);
    return w;
  }
  const std::vector<Window>& children = facts.tree.children;
  std::vector<PropertyAsk> states;
  for (Window c : children) states.push_back(ask_property(d, c, atom(d, "WM_STATE")));
  // Every answer is taken, also after the first client: XCB keeps the rest.
  Window found = None;
  for (std::size_t i = 0; i < states.size(); ++i)
    if (answer(d, states[i]).type != None && found == None) found = children[i];
  return found;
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

std::optional<std::string> display_trouble() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return "can't open the X display (none): DISPLAY is not set";
  prepare_xlib();
  if (::Display* d = open_display()) {
    XCloseDisplay(d);
    return std::nullopt;
  }
  return fmt::format("can't open the X display {}: {}", name, connect_failure());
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
  return items_of(read_property(d, w, atom(d, name)), type);
}

std::string window_title(::Display* d, Window w) { return title_of(d, ask_title(d, w)); }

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
    if (Window c = client_of(d, top, answer(d, ask_window(d, top)), nullptr)) out.push_back(c);
  return out;
}

namespace {

// The focus (asked with the name the window manager gives), then the title,
// state and place in the tree of the window found there, and so on up the
// tree. The window asked about first last time is asked about with the focus:
// while the front stays the same, the search takes one round trip, and its
// answers are as new as those of a second one.
Window find_active_window(::Display* d, Window& guess, std::optional<std::string>* title) {
  PropertyAsk active = ask_property(d, root(d), atom(d, "_NET_ACTIVE_WINDOW"));
  xcb_get_input_focus_cookie_t focus_ask = xcb_get_input_focus(xcb(d));
  std::optional<WindowAsk> guessed;
  if (guess != None) guessed = ask_window(d, guess);
  std::vector<unsigned long> named = items_of(answer(d, active), XA_WINDOW);
  std::unique_ptr<xcb_get_input_focus_reply_t, FreeDeleter> focus(
      xcb_get_input_focus_reply(xcb(d), focus_ask, nullptr));
  // Every answer is taken: XCB keeps those nobody asks for.
  std::optional<WindowFacts> known;
  if (guessed) known = answer(d, *guessed);
  bool first = true;
  auto facts_of = [&](Window w) {
    if (std::exchange(first, false)) {
      if (known && w == guess) return std::move(*known);
      guess = w;
    }
    return answer(d, ask_window(d, w));
  };
  if (!named.empty()) {
    if (title) *title = facts_of(named[0]).title;
    return named[0];
  }
  if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return None;
  // Up to the child of the root, then to the client inside it.
  for (Window w = focus->focus;;) {
    WindowFacts facts = facts_of(w);
    if (facts.tree.parent == None || facts.tree.parent == root(d))
      return client_of(d, w, std::move(facts), title);
    w = facts.tree.parent;
  }
}

}  // namespace

Window active_window(::Display* d, ServerNotes& notes, std::string* title) {
  std::optional<std::string> read;
  Window w = find_active_window(d, notes.front_guess, &read);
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

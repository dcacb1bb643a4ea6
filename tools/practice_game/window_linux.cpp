// The practice game's window on X11: a window titled "Roblox" over the whole
// primary screen (the part the program captures), the game's frame put into
// it as it changes, and the clicks, wheel turns and keys it gets.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <bit>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "desktop/x11/connection.h"
#include "receiver.h"

namespace quarv::practice {
namespace {

// Unicode character of a key symbol: Latin-1 symbols are their own
// characters, the rest of Unicode sits at 0x01000000 up. None for the keys
// that type nothing.
std::optional<char32_t> character(KeySym sym) {
  if (sym >= 0x20 && sym < 0x7f) return char32_t(sym);
  if (sym >= 0xa0 && sym < 0x100) return char32_t(sym);
  if ((sym & 0xff000000) == 0x01000000) return char32_t(sym & 0xffffff);
  return std::nullopt;
}

std::string key_name(KeySym sym) {
  // Letters in lower case whatever Shift says, as a key has one name.
  KeySym lower = sym, upper = sym;
  XConvertCase(sym, &lower, &upper);
  // Xlib makes up (and leaves to leak) the names of Unicode symbols: the
  // same name, made here.
  if ((lower & 0xff000000) == 0x01000000) return fmt::format("U{:04X}", lower & 0xffffff);
  const char* name = XKeysymToString(lower);
  return name ? name : "NoSymbol";
}

class GameWindow {
 public:
  GameWindow(::Display* d, x11::ScreenRect at) : d_(d), at_(at) {
    int screen = DefaultScreen(d);
    w_ = XCreateSimpleWindow(d, RootWindow(d, screen), at.x, at.y, unsigned(at.width), unsigned(at.height), 0, 0, 0);
    XSelectInput(d, w_, ExposureMask | ButtonPressMask | KeyPressMask);
    // Where and how large it is, for a window manager too.
    XSizeHints hints{};
    hints.flags = USPosition | USSize | PMinSize | PMaxSize;
    hints.x = at.x;
    hints.y = at.y;
    hints.width = hints.min_width = hints.max_width = at.width;
    hints.height = hints.min_height = hints.max_height = at.height;
    XSetWMNormalHints(d, w_, &hints);
    Atom fullscreen = x11::atom(d, "_NET_WM_STATE_FULLSCREEN");
    XChangeProperty(d, w_, x11::atom(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&fullscreen), 1);
    std::string title = "Roblox";
    XStoreName(d, w_, title.c_str());
    XChangeProperty(d, w_, x11::atom(d, "_NET_WM_NAME"), x11::atom(d, "UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    gc_ = XCreateGC(d, w_, 0, nullptr);
  }
  ~GameWindow() {
    if (image_) XDestroyImage(image_);  // frees the pixels too
    XFreeGC(d_, gc_);
    XDestroyWindow(d_, w_);
    XSync(d_, False);
  }
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  void show(bool shown) {
    if (shown == mapped_) return;
    mapped_ = shown;
    if (shown) XMapRaised(d_, w_);
    else XUnmapWindow(d_, w_);
    XFlush(d_);
  }

  void paint(const Frame& f) {
    if (!image_) {
      int screen = DefaultScreen(d_);
      char* data = static_cast<char*>(std::calloc(std::size_t(at_.width) * at_.height, 4));
      image_ = XCreateImage(d_, DefaultVisual(d_, screen), unsigned(DefaultDepth(d_, screen)), ZPixmap, 0, data,
                            unsigned(at_.width), unsigned(at_.height), 32, 0);
      if (!image_) std::free(data);
    }
    if (!image_) return;
    auto shift = [](unsigned long mask) { return std::countr_zero(mask); };
    int rs = shift(image_->red_mask), gs = shift(image_->green_mask), bs = shift(image_->blue_mask);
    bool plain = image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst &&
                 std::endian::native == std::endian::little;
    // The frame is the screen's size; a smaller one leaves the rest black.
    for (int y = 0; y < at_.height; ++y) {
      auto row = reinterpret_cast<std::uint32_t*>(image_->data + std::size_t(y) * image_->bytes_per_line);
      for (int x = 0; x < at_.width; ++x) {
        unsigned long p = 0;
        if (std::uint32_t(x) < f.width && std::uint32_t(y) < f.height) {
          const std::uint8_t* q = f.at(std::uint32_t(x), std::uint32_t(y));
          p = (unsigned long)q[0] << rs | (unsigned long)q[1] << gs | (unsigned long)q[2] << bs;
        }
        if (plain) row[x] = std::uint32_t(p);
        else XPutPixel(image_, x, y, p);
      }
    }
    put();
  }

  // Handles what the server sent; answers when nothing is left.
  void handle_events(Receiver& receiver) {
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == Expose && e.xexpose.count == 0) put();
      if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
      if (e.type == ButtonPress) button(e.xbutton, receiver);
      if (e.type == KeyPress) key(e.xkey, receiver);
    }
  }

 private:
  void put() {
    if (!image_ || !mapped_) return;
    XPutImage(d_, w_, gc_, image_, 0, 0, 0, 0, unsigned(at_.width), unsigned(at_.height));
    XSync(d_, False);
  }

  // Points as the program sees them: pixels of the primary screen.
  void button(const XButtonEvent& b, Receiver& receiver) {
    int x = b.x_root - at_.x, y = b.y_root - at_.y;
    if (b.button == Button1 || b.button == Button3) receiver.click(x, y, b.button == Button3);
    if (b.button == Button4 || b.button == Button5) receiver.wheel(x, y, b.button == Button4 ? 1 : -1);
  }

  void key(XKeyEvent& k, Receiver& receiver) {
    char buf[16];
    KeySym sym = NoSymbol;
    XLookupString(&k, buf, sizeof buf, &sym, nullptr);
    bool ctrl = (k.state & ControlMask) != 0;
    receiver.key(key_name(sym), ctrl);
    if (auto c = character(sym); c && !ctrl) receiver.text(*c);
  }

  ::Display* d_;
  x11::ScreenRect at_;
  Window w_;
  GC gc_;
  XImage* image_ = nullptr;
  bool mapped_ = false;
};

}  // namespace

Result<std::pair<std::uint32_t, std::uint32_t>> screen_size() {
  ::Display* d = x11::open_display();
  if (!d) return fail("cannot open the X display " + x11::display_name());
  x11::ScreenRect s = x11::primary_screen(d);
  XCloseDisplay(d);
  return std::pair{std::uint32_t(s.width), std::uint32_t(s.height)};
}

Result<void> run_window(GameModel& game, Receiver& receiver) {
  ::Display* d = x11::open_display();
  if (!d) return fail("cannot open the X display " + x11::display_name());
  int screen = DefaultScreen(d);
  if (DefaultVisual(d, screen)->c_class != TrueColor) {
    XCloseDisplay(d);
    return fail("the X display has no true-colour visual");
  }
  {
    GameWindow window(d, x11::primary_screen(d));
    std::shared_ptr<const test::Painted> shown;
    while (!STOP) {
      if (auto now = game.screen(); now != shown) {
        shown = now;
        window.paint(now->frame);
      }
      window.show(game.open());
      window.handle_events(receiver);
      receiver.tick();
      // Wake for the server's events, and often enough for the game's clock.
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 20);
    }
  }
  XCloseDisplay(d);
  return {};
}

}  // namespace quarv::practice

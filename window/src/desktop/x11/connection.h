#pragma once
// A connection to the X server, opened on first need so that reading text from
// picture files works without a display, and the X helpers the desktop's
// operations share. Internal to the X11 desktop.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace quarv::x11 {

// A rectangle of root-window pixels.
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The shared-memory image the captures keep (desktop/x11/capture.cpp); the
// release unmaps it, as the connection closes or the screen changes size.
struct SharedImage;
struct SharedImageRelease {
  void operator()(SharedImage* image) const;
};

// What the desktop learns about its server, kept with the connection and used
// under its lock.
struct ServerNotes {
  // Shared-memory captures that failed in a row: one failure may be passing
  // (a segment the system could not give this time); after SHM_GIVE_UP in a
  // row the server cannot share memory with us, and the plain way is taken.
  static constexpr int SHM_GIVE_UP = 3;
  int shm_failures = 0;
  bool shm_worth_trying() const { return shm_failures < SHM_GIVE_UP; }
  void shm_tried(bool worked) { shm_failures = worked ? 0 : shm_failures + 1; }
  // Attached to the server and reused while the screen keeps its size.
  std::unique_ptr<SharedImage, SharedImageRelease> shared_image;

  // The primary screen as last asked, kept while the server tells of no change
  // of screens: asking costs four round trips, and every look would ask.
  bool screens_watched = false;
  std::optional<ScreenRect> screen;

  // The window the last search for the active window asked about first.
  Window front_guess = None;

  bool spare_keys_known = false;
  // Key codes without symbols, lent to characters that have no key.
  std::vector<unsigned char> spare_keys;
};

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The display with this connection's lock held; empty when it cannot be
  // opened (tried again at most once a second).
  class Held {
   public:
    ::Display* operator->() const { return display_; }
    ::Display* get() const { return display_; }
    explicit operator bool() const { return display_ != nullptr; }
    ServerNotes& notes() const { return *notes_; }

   private:
    friend class Connection;
    std::shared_lock<std::shared_mutex> gate_;
    std::unique_lock<std::mutex> lock_;
    ::Display* display_ = nullptr;
    ServerNotes* notes_ = nullptr;
  };
  Held hold();

 private:
  ServerNotes notes_;
  std::mutex lock_;
  ::Display* display_ = nullptr;
  std::optional<std::chrono::steady_clock::time_point> failed_at_;
};

// The name of the display the connections open, for messages.
std::string display_name();

// XOpenDisplay of that display. The X server now and then hangs up on a
// connection made just as another one closes; a second try at once gets
// through, so one is made.
::Display* open_display();

// "can't open the X display {name}: {reason}" when the display cannot be
// opened now; none when it can.
std::optional<std::string> display_trouble();

// Catches the X errors of the requests made on this thread while it lives;
// failed() waits for the server's answers and tells whether any was an error.
class ErrorTrap {
 public:
  explicit ErrorTrap(::Display* d);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  bool failed();
  void note(::Display* d, unsigned long serial);

 private:
  ::Display* display_;
  unsigned long first_;
  bool hit_ = false;
  ErrorTrap* outer_;
};

Atom atom(::Display* d, const char* name);
Window root(::Display* d);

// The primary output's rectangle (XRandR), else the first lit output's, else the root's.
ScreenRect primary_screen(::Display* d);
// The same, asked of the server only when the kept one is unknown or the
// server told of a change since. Reads every event of the connection, which
// selects no others.
ScreenRect kept_primary_screen(::Display* d, ServerNotes& notes);

// Properties of windows; absent or of another type they read as empty.
std::vector<unsigned long> cardinal_list(::Display* d, Window w, const char* name, Atom type);
std::string window_title(::Display* d, Window w);
bool is_iconic(::Display* d, Window w);
// Mapped and viewable, or minimised by the window manager.
bool is_visible(::Display* d, Window w);

// The top-level client windows: the window manager's list when it keeps one,
// else the root's children (or the clients that a manager's frames hold).
std::vector<Window> client_windows(::Display* d);
// The window the user works in: the manager's active window, else the input
// focus's top-level client; None when there is none. `title`, when given,
// gets its title (empty for None), read only once.
Window active_window(::Display* d, ServerNotes& notes, std::string* title = nullptr);

// The window's top-left corner on the root and its size.
ScreenRect window_rect(::Display* d, Window w);

}  // namespace quarv::x11

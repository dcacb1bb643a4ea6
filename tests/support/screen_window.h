#pragma once
// Another program's top-level window as the platform's window system shows
// it, for the tests that run the real program: where it stands, what kind of
// window it is, and asking it to close as a user would.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarv::test {

struct ScreenWindow {
  int left = 0, top = 0, width = 0, height = 0;  // the outer rectangle, in screen pixels
  bool decorated = true;  // a title bar or frame of its own
  bool on_top = false;    // kept above ordinary windows
};

// The primary screen's size in pixels.
std::pair<int, int> screen_size();

// The first top-level window with exactly that title, when one is shown.
std::optional<ScreenWindow> find_window(std::string_view title);
// Asks it to close, as its close box or the taskbar would (WM_CLOSE on
// Windows, WM_DELETE_WINDOW on X11); false when there is none.
bool ask_to_close(std::string_view title);
// A message box (Windows) holding the text: closed as its OK button would;
// false when none is shown.
bool close_message_box(std::string_view text);
// Types ASCII text key by key, as a keyboard does (Shift where a character
// needs it), to the window with the keyboard.
void type_keys(std::string_view text);
// Presses and lets go of Escape, to the window with the keyboard.
void press_escape();
// A drag with the primary button: pressed at the first point, moved in small
// steps over `seconds`, let go at the second (screen pixels).
void drag(int x0, int y0, int x1, int y1, double seconds);

}  // namespace quarv::test

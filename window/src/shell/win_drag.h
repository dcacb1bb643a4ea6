#pragma once
// Moving an undecorated window on Windows, for both Windows shells.
#include <windows.h>

namespace quarv::shell {

// Hands the pointer to the system's move loop, as a press on a title bar
// does; returns once the button is let go. The loop takes that release for
// itself, so the window is told of it afterwards: it would otherwise hold
// the button down for ever.
inline void start_system_drag(HWND window) {
  ReleaseCapture();
  SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  POINT at{};
  GetCursorPos(&at);
  ScreenToClient(window, &at);
  PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

}  // namespace quarv::shell

#pragma once
// Moving an undecorated window on Windows, for both Windows shells.
#include <windows.h>

namespace quarv::shell {

// Hands the pointer to the system's move loop, as a press on a title bar
// does; returns once the button is let go.
inline void start_system_drag(HWND window) {
  ReleaseCapture();
  SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

}  // namespace quarv::shell

#include <X11/Xlib.h>

#include "app/services.h"

namespace quarv::platform {

const bool SELF_UPDATING = false;

// The X server's bell, at its own volume.
void beep() {
  if (Display* display = XOpenDisplay(nullptr)) {
    XBell(display, 0);
    XCloseDisplay(display);
  }
}

}  // namespace quarv::platform

#include <windows.h>

#include "app/theme.h"

#ifndef WDA_EXCLUDEFROMCAPTURE
#define WDA_EXCLUDEFROMCAPTURE 0x00000011
#endif

namespace quarv::theme {

// Also the run's own screenshots: the pill never hides the game from them.
void exclude_from_capture(shell::NativeWindow window) {
  if (window.hwnd) (void)SetWindowDisplayAffinity(static_cast<HWND>(window.hwnd), WDA_EXCLUDEFROMCAPTURE);
}

}  // namespace quarv::theme

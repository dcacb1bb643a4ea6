#include "app/theme.h"

namespace quarv::theme {

// X11 has no way to keep a window out of other programs' captures.
void exclude_from_capture(shell::NativeWindow) {}

}  // namespace quarv::theme

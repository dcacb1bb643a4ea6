/*
 * Turns self-updating on and beeps with Windows' default sound.
 */
#include <windows.h>

#include "app/services.h"

namespace quarv::platform {

const bool SELF_UPDATING = true;

void beep() { MessageBeep(MB_OK); }

}  // namespace quarv::platform

// The keys thread's view of the keyboard: which keys are down now.
#include <windows.h>

#include "desktop/win/win_desktop.h"

namespace quarv::win {
namespace {

bool down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

}  // namespace

desktop::KeySample WinKeyReader::read() {
  desktop::KeySample s;
  s.ctrl = down(VK_CONTROL);
  s.shift = down(VK_SHIFT);
  s.h = down('H');
  s.n = down('N');
  s.l = down('L');
  // Codes 1 to 7 are mouse buttons (and Cancel): a click is not a key press.
  for (int vk = 8; vk <= 254 && !s.any; ++vk) s.any = down(vk);
  return s;
}

}  // namespace quarv::win

/*
 * Finds windows through the Win32 API and plays keyboard and mouse input with SendInput. Requests
 * to close are posted, so the functions return without waiting for the other program to act on
 * them. The input functions name no window: what they send goes to whatever has the keyboard or
 * lies under the pointer.
 */
#include <windows.h>

#include <string>

#include "base/wide_win.h"
#include "support/screen_window.h"

namespace quarv::test {
namespace {

HWND find(std::string_view title) { return FindWindowW(nullptr, wide::from_utf8(title).c_str()); }

}  // namespace

std::pair<int, int> screen_size() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

std::optional<ScreenWindow> find_window(std::string_view title) {
  HWND w = find(title);
  RECT r{};
  if (!w || !IsWindowVisible(w) || !GetWindowRect(w, &r)) return std::nullopt;
  LONG style = GetWindowLongW(w, GWL_STYLE), ex = GetWindowLongW(w, GWL_EXSTYLE);
  return ScreenWindow{int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top),
                      (style & (WS_CAPTION | WS_THICKFRAME)) != 0, (ex & WS_EX_TOPMOST) != 0};
}

bool ask_to_close(std::string_view title) {
  HWND w = find(title);
  return w && PostMessageW(w, WM_CLOSE, 0, 0);
}

// A dialog of the system's class whose static text holds the message.
bool close_message_box(std::string_view text) {
  struct Search {
    std::wstring text;
    HWND found = nullptr;
  } search{wide::from_utf8(text)};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        wchar_t cls[16] = {};
        GetClassNameW(w, cls, 16);
        if (std::wstring(cls) != L"#32770") return TRUE;
        EnumChildWindows(
            w,
            [](HWND child, LPARAM q) -> BOOL {
              auto* s = reinterpret_cast<Search*>(q);
              wchar_t buffer[512] = {};
              GetWindowTextW(child, buffer, 512);
              // The text may be any part of what the control shows. A match records the dialog,
              // the control's parent, and returning FALSE then ends the inner walk and after it
              // the outer one.
              if (std::wstring(buffer).find(s->text) != std::wstring::npos) s->found = GetParent(child);
              return s->found ? FALSE : TRUE;
            },
            p);
        return s->found ? FALSE : TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (!search.found) return false;
  // IDOK with a zero notification code is the command a click on the OK button sends.
  PostMessageW(search.found, WM_COMMAND, IDOK, 0);
  return true;
}

void type_keys(std::string_view text) {
  auto key = [](WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof(INPUT));
  };
  for (char ch : text) {
    // The low byte is the virtual key and bit 8 is Shift: on a US layout 'A' gives 0x141, so key
    // 0x41 goes down with Shift held. A character the layout lacks gives -1 and is skipped.
    SHORT scan = VkKeyScanW(wchar_t(static_cast<unsigned char>(ch)));
    if (scan == -1) continue;
    bool shifted = (scan >> 8) & 1;
    if (shifted) key(VK_SHIFT, false);
    key(WORD(scan & 0xFF), false);
    key(WORD(scan & 0xFF), true);
    if (shifted) key(VK_SHIFT, true);
    Sleep(30);
  }
}

void press_escape() {
  INPUT keys[2] = {};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = VK_ESCAPE;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, keys, sizeof(INPUT));
}

void drag(int x0, int y0, int x1, int y1, double seconds) {
  constexpr int STEPS = 30;
  auto mouse = [](DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof(INPUT));
  };
  SetCursorPos(x0, y0);
  Sleep(100);
  mouse(MOUSEEVENTF_LEFTDOWN);
  for (int i = 1; i <= STEPS; ++i) {
    Sleep(DWORD(seconds * 1000 / STEPS));
    SetCursorPos(x0 + (x1 - x0) * i / STEPS, y0 + (y1 - y0) * i / STEPS);
    // A relative move of zero: the pointer stays where SetCursorPos put it, while a mouse event is
    // still injected.
    mouse(MOUSEEVENTF_MOVE);
  }
  Sleep(100);
  mouse(MOUSEEVENTF_LEFTUP);
}

}  // namespace quarv::test

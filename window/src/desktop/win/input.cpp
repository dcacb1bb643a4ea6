// Pointer and keyboard input through SendInput. The pauses between events are
// real time: the game samples input per frame, and a click that is over too
// soon is lost.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <optional>
#include <thread>

#include "base/wide_win.h"
#include "desktop/platform.h"
#include "desktop/win/win_desktop.h"

namespace quarv::win {
namespace {

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void send(INPUT* records, UINT count) { SendInput(count, records, sizeof(INPUT)); }

void mouse(LONG dx, LONG dy, DWORD flags, DWORD data = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = dx;
  in.mi.dy = dy;
  in.mi.mouseData = data;
  in.mi.dwFlags = flags;
  send(&in, 1);
}

// The screen size is read afresh for every move: the screen may change.
void move_absolute(double x, double y) {
  mouse(to_absolute(x, GetSystemMetrics(SM_CXSCREEN)), to_absolute(y, GetSystemMetrics(SM_CYSCREEN)),
        MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
}

void move_relative(LONG dx, LONG dy) { mouse(dx, dy, MOUSEEVENTF_MOVE); }

INPUT key(WORD vk, DWORD flags) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = flags;
  return in;
}

void key_once(WORD vk, DWORD flags) {
  INPUT in = key(vk, flags);
  send(&in, 1);
}

// Down and up in one call.
void tap(WORD vk, DWORD flags = 0) {
  INPUT both[2] = {key(vk, flags), key(vk, flags | KEYEVENTF_KEYUP)};
  send(both, 2);
}

void unicode_unit(wchar_t unit) {
  INPUT both[2] = {};
  for (INPUT& in : both) {
    in.type = INPUT_KEYBOARD;
    in.ki.wScan = WORD(unit);
    in.ki.dwFlags = KEYEVENTF_UNICODE;
  }
  both[1].ki.dwFlags |= KEYEVENTF_KEYUP;
  send(both, 2);
}

// None while Windows will not say: the process is not on the input desktop
// (the screen locked, a UAC prompt or Ctrl+Alt+Del up, another session in
// front).
std::optional<Point> pointer() {
  POINT p{};
  if (!GetCursorPos(&p)) return std::nullopt;
  return Point{double(p.x), double(p.y)};
}

desktop::ScreenSize primary_size() {
  return {double(GetSystemMetrics(SM_CXSCREEN)), double(GetSystemMetrics(SM_CYSCREEN))};
}

// Where the pointer is not yet at (x, y) it is moved there straight. Under
// Wine a relative move is applied to where the X server last said the
// pointer was, which may still trail our own moves: a click's approach then
// ended two pixels short, and the press went there.
void land_on(double x, double y) {
  std::optional<Point> p = pointer();
  if (p && std::abs(p->x - x) <= 0.5 && std::abs(p->y - y) <= 0.5) return;
  move_absolute(x, y);
  pause_ms(20);
}

}  // namespace

std::int32_t to_absolute(double v, int size) {
  if (std::isnan(v)) return 0;
  double scaled = std::round(v * 65535.0 / double(std::max(size - 1, 1)));
  if (scaled >= double(INT32_MAX)) return INT32_MAX;
  if (scaled <= double(INT32_MIN)) return INT32_MIN;
  return std::int32_t(scaled);
}

void WinDesktop::move_to(double x, double y) { move_absolute(x, y); }

void WinDesktop::click(double x, double y, bool right) {
  // In from the left with a small wiggle, as a hand would: some games ignore
  // a press that arrives with no movement before it.
  move_absolute(x - 3, y);
  pause_ms(30);
  move_relative(2, 0);
  pause_ms(20);
  move_absolute(x, y);
  move_relative(1, 0);
  move_relative(-1, 0);
  pause_ms(50);
  land_on(x, y);
  mouse(0, 0, right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN);
  pause_ms(40);
  mouse(0, 0, right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
  pause_ms(30);
}

void WinDesktop::scroll(double x, double y, std::int32_t notches) {
  move_absolute(x, y);
  move_relative(1, 0);
  move_relative(-1, 0);
  pause_ms(40);
  land_on(x, y);
  // The most negative count has no magnitude that fits and turns nothing.
  std::int64_t steps = notches == INT32_MIN ? 0 : std::abs(std::int64_t(notches));
  DWORD delta = notches > 0 ? DWORD(WHEEL_DELTA) : DWORD(-WHEEL_DELTA);
  for (std::int64_t i = 0; i < steps; ++i) {
    mouse(0, 0, MOUSEEVENTF_WHEEL, delta);
    pause_ms(25);
  }
}

std::optional<Point> WinDesktop::cursor_pos() { return pointer(); }

bool WinDesktop::cursor_in_corner() { return desktop::pointer_in_corner(pointer, primary_size); }

bool WinDesktop::type_text(std::string_view text) {
  // Select all and delete, then End and a row of backspaces for fields that
  // do not know select-all.
  key_once(VK_CONTROL, 0);
  pause_ms(50);
  key_once('A', 0);
  pause_ms(50);
  key_once('A', KEYEVENTF_KEYUP);
  pause_ms(30);
  key_once(VK_CONTROL, KEYEVENTF_KEYUP);
  pause_ms(50);
  tap(VK_BACK);
  pause_ms(50);
  tap(VK_END, KEYEVENTF_EXTENDEDKEY);
  for (int i = 0; i < 24; ++i) {
    pause_ms(12);
    tap(VK_BACK);
  }
  pause_ms(50);
  // Each UTF-16 unit on its own: a character beyond the basic plane is two.
  for (wchar_t unit : wide::from_utf8(text)) {
    unicode_unit(unit);
    pause_ms(40);
  }
  return true;
}

}  // namespace quarv::win

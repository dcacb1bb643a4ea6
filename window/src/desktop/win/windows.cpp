// The game window: a visible top-level window titled exactly "Roblox"; and
// the screen report of the diagnosis.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/dll_win.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/wide_win.h"
#include "desktop/win/win_desktop.h"

namespace quarv::win {
namespace {

constexpr std::string_view GAME_TITLE = "Roblox";

std::string window_title(HWND w) {
  int length = GetWindowTextLengthW(w);
  if (length <= 0) return "";
  std::wstring buffer(std::size_t(length) + 1, L'\0');
  int got = GetWindowTextW(w, buffer.data(), length + 1);
  buffer.resize(std::size_t(std::max(got, 0)));
  return wide::to_utf8(buffer);
}

BOOL CALLBACK collect_visible_window(HWND w, LPARAM list) {
  if (IsWindowVisible(w)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
  return TRUE;
}

// In enumeration order; a failing enumeration leaves what it collected.
std::vector<HWND> visible_windows() {
  std::vector<HWND> list;
  (void)EnumWindows(collect_visible_window, reinterpret_cast<LPARAM>(&list));
  return list;
}

HWND find_game() {
  for (HWND w : visible_windows())
    if (window_title(w) == GAME_TITLE) return w;
  return nullptr;
}

std::string next_roblox_window_text(HWND w) {
  RECT r{};
  if (!GetWindowRect(w, &r)) r = {};
  return fmt::format("\"{}\" {}x{} at ({}, {}){}", window_title(w), r.right - r.left, r.bottom - r.top,
                     r.left, r.top, IsIconic(w) ? " minimized" : "");
}

// Windows 10 1607 and later.
std::uint32_t dpi_for_system() {
  using DpiForSystem = UINT(WINAPI*)();
  static const auto get = dll::function<DpiForSystem>(L"user32.dll", "GetDpiForSystem");
  return get ? get() : screen_dc_dpi();
}

}  // namespace

std::uint32_t screen_dc_dpi() {
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? std::uint32_t(dpi) : 96;
}

bool WinDesktop::roblox_open() { return find_game() != nullptr; }

bool WinDesktop::roblox_in_front() {
  HWND front = GetForegroundWindow();
  return front && window_title(front) == GAME_TITLE;
}

void WinDesktop::focus_roblox() {
  if (HWND game = find_game()) {
    if (IsIconic(game)) ShowWindow(game, SW_RESTORE);
    // Windows lets a process take the foreground just after a key press of
    // its own; Alt is the one that does nothing in the game.
    INPUT alt[2] = {};
    for (INPUT& in : alt) {
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = VK_MENU;
    }
    alt[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, alt, sizeof(INPUT));
    (void)SetForegroundWindow(game);
  }
  // The window needs time to come up before anything clicks into it.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
}

std::string WinDesktop::diagnose_report() {
  std::vector<std::string> games;
  for (HWND w : visible_windows())
    if (unicode::to_lower(window_title(w)).find("roblox") != std::string::npos)
      games.push_back(next_roblox_window_text(w));
  HWND front = GetForegroundWindow();
  std::vector<std::string> lines{
      fmt::format("main screen: {}x{} (Quarv watches it)", GetSystemMetrics(SM_CXSCREEN),
                  GetSystemMetrics(SM_CYSCREEN)),
      fmt::format("display scaling: {}%", dpi_for_system() * 100 / 96),
      fmt::format("Roblox windows: {}", games.empty() ? "none open" : text::join(games, "; ")),
      fmt::format("in front: \"{}\"", front ? window_title(front) : ""),
      fmt::format("Roblox in front: {}", roblox_in_front()),
  };
  return text::join(lines, "\n");
}

}  // namespace quarv::win

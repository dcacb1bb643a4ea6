// The practice game's window on Windows: a window titled "Roblox" over the
// whole primary screen, the game's frame drawn into it as it changes, and the
// clicks, wheel turns and keys it gets.
// Ours first: <windows.h> defines near and far, which px.h uses as names.
#include "receiver.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quarv::practice {
namespace {

constexpr const wchar_t* CLASS = L"QuarvPracticeGame";
constexpr UINT_PTR TICK = 1;

std::string key_name(WPARAM vk) {
  if (vk >= 'A' && vk <= 'Z') return std::string(1, char(vk - 'A' + 'a'));
  if (vk >= '0' && vk <= '9') return std::string(1, char(vk));
  switch (vk) {
    case VK_BACK: return "BackSpace";
    case VK_RETURN: return "Return";
    case VK_TAB: return "Tab";
    case VK_ESCAPE: return "Escape";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_SPACE: return "space";
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: return "Control";
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: return "Shift";
    case VK_MENU: case VK_LMENU: case VK_RMENU: return "Alt";
    default: {
      char buf[8];
      std::snprintf(buf, sizeof buf, "VK_%02X", unsigned(vk & 0xff));
      return buf;
    }
  }
}

class GameWindow {
 public:
  GameWindow(GameModel& game, Receiver& receiver, int width, int height)
      : game_(game), receiver_(receiver), width_(width), height_(height),
        pixels_(std::size_t(width) * height * 4, 0) {
    WNDCLASSW c{};
    c.lpfnWndProc = proc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = CLASS;
    c.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassW(&c);
    hwnd_ = CreateWindowExW(0, CLASS, L"Roblox", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
    if (hwnd_) SetTimer(hwnd_, TICK, 20, nullptr);
  }
  ~GameWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  bool made() const { return hwnd_ != nullptr; }

  // Runs the messages until STOP or the window is closed.
  void run() {
    tick();
    MSG m;
    while (!STOP && hwnd_ && GetMessageW(&m, nullptr, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }

 private:
  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE)
      SetWindowLongPtrW(h, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<GameWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && self->handle(msg, wp, lp)) return 0;
    return DefWindowProcW(h, msg, wp, lp);
  }

  bool handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_TIMER:
        tick();
        return true;
      case WM_PAINT:
        paint();
        return true;
      case WM_ERASEBKGND:
        return true;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN: {
        POINT p{short(LOWORD(lp)), short(HIWORD(lp))};
        ClientToScreen(hwnd_, &p);
        receiver_.click(p.x, p.y, msg == WM_RBUTTONDOWN);
        return true;
      }
      case WM_MOUSEWHEEL: {
        wheel_ += GET_WHEEL_DELTA_WPARAM(wp);
        int notches = wheel_ / WHEEL_DELTA;
        wheel_ -= notches * WHEEL_DELTA;
        receiver_.wheel(short(LOWORD(lp)), short(HIWORD(lp)), notches);  // screen coordinates already
        return true;
      }
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        // Unicode characters come as VK_PACKET and then their WM_CHAR.
        if (wp != VK_PACKET) receiver_.key(key_name(wp), GetKeyState(VK_CONTROL) < 0);
        return msg == WM_KEYDOWN;
      case WM_CHAR:
        character(wchar_t(wp));
        return true;
      case WM_SYSCOMMAND:
        // Alt alone (the program's focus step) would open the window menu.
        return (wp & 0xfff0) == SC_KEYMENU;
      case WM_CLOSE:
        STOP = true;
        return true;
      default:
        return false;
    }
  }

  // Characters outside the basic plane come in two halves.
  void character(wchar_t unit) {
    if (unit >= 0xd800 && unit < 0xdc00) {
      high_ = unit;
      return;
    }
    char32_t c = unit;
    if (unit >= 0xdc00 && unit < 0xe000) {
      if (!high_) return;
      c = 0x10000 + ((char32_t(high_) - 0xd800) << 10) + (char32_t(unit) - 0xdc00);
    }
    high_ = 0;
    // Control characters (Ctrl+A gives 1, BackSpace 8) are keys, not text.
    if (c >= 0x20 && c != 0x7f) receiver_.text(c);
  }

  void tick() {
    if (STOP) {
      PostQuitMessage(0);
      return;
    }
    // The frame first, so that the window never shows up without it.
    if (auto now = game_.screen(); now != frame_) {
      frame_ = now;
      convert(now->frame);
      InvalidateRect(hwnd_, nullptr, FALSE);
    }
    bool open = game_.open();
    if (open != shown_) {
      shown_ = open;
      ShowWindow(hwnd_, open ? SW_SHOW : SW_HIDE);
    }
    UpdateWindow(hwnd_);
    receiver_.tick();
  }

  void convert(const Frame& f) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        std::uint8_t* out = &pixels_[(std::size_t(y) * width_ + x) * 4];
        bool inside = std::uint32_t(x) < f.width && std::uint32_t(y) < f.height;
        const std::uint8_t* q = inside ? f.at(std::uint32_t(x), std::uint32_t(y)) : nullptr;
        out[0] = q ? q[2] : 0;
        out[1] = q ? q[1] : 0;
        out[2] = q ? q[0] : 0;
        out[3] = 0;
      }
  }

  void paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width_;
    bi.bmiHeader.biHeight = -height_;  // rows from the top
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, DWORD(width_), DWORD(height_), 0, 0, 0, UINT(height_), pixels_.data(), &bi,
                      DIB_RGB_COLORS);
    EndPaint(hwnd_, &ps);
  }

  GameModel& game_;
  Receiver& receiver_;
  const int width_, height_;
  std::vector<std::uint8_t> pixels_;  // blue, green, red, unused
  HWND hwnd_ = nullptr;
  bool shown_ = false;
  std::shared_ptr<const test::Painted> frame_;
  int wheel_ = 0;
  wchar_t high_ = 0;
};

}  // namespace

Result<std::pair<std::uint32_t, std::uint32_t>> screen_size() {
  // Pixels, not the scaled points of a program that does not say it knows DPI.
  SetProcessDPIAware();
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  if (w <= 0 || h <= 0) return fail("the screen has no size");
  return std::pair{std::uint32_t(w), std::uint32_t(h)};
}

Result<void> run_window(GameModel& game, Receiver& receiver) {
  auto size = screen_size();
  if (!size) return Error{size.error()};
  GameWindow window(game, receiver, int(size->first), int(size->second));
  if (!window.made()) return fail("cannot make the window (error " + std::to_string(GetLastError()) + ")");
  window.run();
  return {};
}

}  // namespace quarv::practice

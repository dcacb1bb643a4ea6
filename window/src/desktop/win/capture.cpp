// Screenshots of the primary screen through GDI.
#include <windows.h>

#include <optional>

#include "desktop/bgrx.h"
#include "desktop/platform.h"
#include "desktop/win/win_desktop.h"

namespace quarv::win {
namespace {

// Includes layered windows, which a plain copy leaves out.
constexpr DWORD COPY_WITH_LAYERS = SRCCOPY | CAPTUREBLT;

std::optional<Frame> grab() {
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  if (w <= 0 || h <= 0) return std::nullopt;
  HDC screen = GetDC(nullptr);
  if (!screen) return std::nullopt;
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, w, h) : nullptr;
  HGDIOBJ old = bitmap ? SelectObject(memory, bitmap) : nullptr;

  std::vector<std::uint8_t> bgrx(std::size_t(w) * h * 4, 0);
  bool copied = false;
  if (old) {
    copied = BitBlt(memory, 0, 0, w, h, screen, 0, 0, COPY_WITH_LAYERS);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The bitmap must not be selected into a context while its bits are read.
    SelectObject(memory, old);
    copied = copied && GetDIBits(memory, bitmap, 0, UINT(h), bgrx.data(), &info, DIB_RGB_COLORS) != 0;
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!copied) return std::nullopt;

  Frame f = Frame::unfilled(std::uint32_t(w), std::uint32_t(h));
  desktop::bgrx_to_rgb(bgrx.data(), std::size_t(w) * h, f.pixels.data());
  return f;
}

}  // namespace

Frame WinDesktop::screenshot() { return desktop::capture_until_stopped(grab); }

}  // namespace quarv::win

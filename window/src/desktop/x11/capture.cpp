// Screenshots of the primary screen: through shared memory when the server
// offers it (a large screen copies in a few milliseconds), else XGetImage.
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <memory>
#include <optional>

#include "desktop/bgrx.h"
#include "desktop/platform.h"
#include "desktop/x11/connection.h"
#include "desktop/x11/x11_desktop.h"

namespace quarv::x11 {

// A shared-memory image of the screen, attached once and used by every
// capture while the screen keeps its size: a segment made for each capture
// cost more than the copy itself, the kernel mapping in and freeing its pages
// every time.
struct SharedImage {
  XImage* img = nullptr;
  XShmSegmentInfo info{};
  int width = 0, height = 0;
};

// Also as the connection closes, after the server has let go of the segment.
void SharedImageRelease::operator()(SharedImage* image) const {
  if (image->info.shmaddr) shmdt(image->info.shmaddr);
  if (image->img) {
    image->img->data = nullptr;
    XDestroyImage(image->img);
  }
  delete image;
}

namespace {

struct Channel {
  int shift = 0;
  unsigned long mask = 0, top = 0;

  explicit Channel(unsigned long m)
      : shift(std::countr_zero(m)), mask(m), top(m >> std::countr_zero(m)) {}
  std::uint8_t of(unsigned long pixel) const {
    return std::uint8_t(((pixel & mask) >> shift) * 255 / top);
  }
};

std::optional<Frame> to_frame(XImage* img) {
  if (!img->red_mask || !img->green_mask || !img->blue_mask) return std::nullopt;
  Frame f = Frame::unfilled(std::uint32_t(img->width), std::uint32_t(img->height));
  bool plain = img->bits_per_pixel == 32 && img->byte_order == LSBFirst &&
               img->red_mask == 0xff0000 && img->green_mask == 0xff00 && img->blue_mask == 0xff;
  auto bytes = reinterpret_cast<const std::uint8_t*>(img->data);
  // Rows without padding (as the server sends them for 32-bit pixels) go in
  // one piece.
  if (plain && img->bytes_per_line == 4 * img->width) {
    desktop::bgrx_to_rgb(bytes, std::size_t(img->width) * std::size_t(img->height), f.pixels.data());
    return f;
  }
  Channel r(img->red_mask), g(img->green_mask), b(img->blue_mask);
  for (int y = 0; y < img->height; ++y) {
    const std::uint8_t* row = bytes + std::size_t(y) * std::size_t(img->bytes_per_line);
    std::uint8_t* out = f.at(0, std::uint32_t(y));
    if (plain) {
      desktop::bgrx_to_rgb(row, std::size_t(img->width), out);
      continue;
    }
    for (int x = 0; x < img->width; ++x, out += 3) {
      unsigned long p = XGetPixel(img, x, y);
      out[0] = r.of(p);
      out[1] = g.of(p);
      out[2] = b.of(p);
    }
  }
  return f;
}

using SharedImagePtr = std::unique_ptr<SharedImage, SharedImageRelease>;

// A shared-memory image of the rectangle's size, attached to the server; none
// when the system or the server refuses one.
SharedImagePtr attach_shared(::Display* d, const ScreenRect& s) {
  int screen = DefaultScreen(d);
  SharedImagePtr kept(new SharedImage{nullptr, {}, s.width, s.height});
  kept->img = XShmCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, nullptr,
                              &kept->info, unsigned(s.width), unsigned(s.height));
  if (!kept->img) return nullptr;
  std::size_t bytes = std::size_t(kept->img->bytes_per_line) * std::size_t(kept->img->height);
  kept->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (kept->info.shmid < 0) return nullptr;
  void* mem = shmat(kept->info.shmid, nullptr, 0);
  if (mem == reinterpret_cast<void*>(-1)) {
    shmctl(kept->info.shmid, IPC_RMID, nullptr);
    return nullptr;
  }
  kept->info.shmaddr = kept->img->data = static_cast<char*>(mem);
  kept->info.readOnly = False;
  ErrorTrap trap(d);
  bool attached = XShmAttach(d, &kept->info) && !trap.failed();
  XSync(d, False);
  attached = attached && !trap.failed();
  // Marked for removal at once, so that nothing is left behind if we die.
  shmctl(kept->info.shmid, IPC_RMID, nullptr);
  return attached ? std::move(kept) : nullptr;
}

void detach_shared(::Display* d, SharedImagePtr& kept) {
  if (!kept) return;
  XShmDetach(d, &kept->info);
  XSync(d, False);
  kept.reset();
}

// Into the kept shared image, made anew when the screen changed size or the
// last capture through it failed.
std::optional<Frame> grab_shared(::Display* d, ServerNotes& notes, const ScreenRect& s) {
  SharedImagePtr& kept = notes.shared_image;
  if (kept && (kept->width != s.width || kept->height != s.height)) detach_shared(d, kept);
  if (!kept) kept = attach_shared(d, s);
  if (!kept) return std::nullopt;
  std::optional<Frame> frame;
  ErrorTrap trap(d);
  if (XShmGetImage(d, root(d), kept->img, s.x, s.y, AllPlanes) && !trap.failed()) frame = to_frame(kept->img);
  if (!frame) detach_shared(d, kept);
  return frame;
}

std::optional<Frame> grab_plain(::Display* d, const ScreenRect& s) {
  ErrorTrap trap(d);
  XImage* img = XGetImage(d, root(d), s.x, s.y, unsigned(s.width), unsigned(s.height), AllPlanes,
                          ZPixmap);
  if (!img || trap.failed()) {
    if (img) XDestroyImage(img);
    return std::nullopt;
  }
  std::optional<Frame> frame = to_frame(img);
  XDestroyImage(img);
  return frame;
}

std::optional<Frame> grab(Connection& c) {
  auto x = c.hold();
  if (!x) return std::nullopt;
  ServerNotes& notes = x.notes();
  ScreenRect s = kept_primary_screen(x.get(), notes);
  if (s.width <= 0 || s.height <= 0) return std::nullopt;
  if (notes.shm_worth_trying() && XShmQueryExtension(x.get())) {
    std::optional<Frame> f = grab_shared(x.get(), notes, s);
    notes.shm_tried(f.has_value());
    if (f) return f;
  }
  std::optional<Frame> f = grab_plain(x.get(), s);
  // The screens may have changed before the server's word of it came.
  if (!f) notes.screen.reset();
  return f;
}

}  // namespace

Frame X11Desktop::screenshot() {
  return desktop::capture_until_stopped([this] { return grab(*x_); });
}

}  // namespace quarv::x11

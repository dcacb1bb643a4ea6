#pragma once
// The window's toolkit as the App sees it. A shell owns the native window and
// the Dear ImGui context; every frame it gathers what the window system said,
// begins an ImGui frame, lets the application paint into it, renders it, and
// carries out the viewport commands the application sent. Between frames it
// sleeps until an event or the next repaint that was asked for, so a still
// window costs nothing.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <imgui.h>

#include "base/result.h"
#include "engine/engine.h"
#include "image/picture.h"
#include "shell/anim.h"

namespace quarv::shell {

struct Vec {
  float x = 0;
  float y = 0;

  bool operator==(const Vec&) const = default;
};

struct Rect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  float width() const { return right - left; }
  float height() const { return bottom - top; }
  Vec min() const { return {left, top}; }
  bool operator==(const Rect&) const = default;
};

// What the window system told the toolkit for this frame; sizes and places in
// points (a screen's pixels divided by its scale).
struct FrameInput {
  bool close_requested = false;
  std::optional<Rect> outer;    // the window's outer rectangle on the screen
  std::optional<Vec> monitor;   // the primary monitor's size
};

// The viewport commands.
namespace command {
struct Close {};
struct CancelClose {};
struct OuterPosition {
  Vec at;
};
struct InnerSize {
  Vec size;
};
struct Focus {};
struct Attention {};
struct StartDrag {};
}  // namespace command
using Command = std::variant<command::Close, command::CancelClose, command::OuterPosition, command::InnerSize,
                             command::Focus, command::Attention, command::StartDrag>;

// An RGBA picture. The renderers blend premultiplied colours, so a texture's
// are premultiplied by alpha; the window's icon keeps straight alpha.
struct Image {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};
// The same pixels as a picture of the program's own.
inline Image image_of(const picture::RgbaImage& picture) {
  return Image{picture.pixels, int(picture.width), int(picture.height)};
}

// The shell as the application talks to it. request_repaint (GuiContext) may
// be called from any thread; everything else only on the window's thread.
class Shell : public GuiContext {
 public:
  virtual const FrameInput& input() const = 0;
  virtual void send(Command command) = 0;
  // Another frame once `seconds` have passed (the soonest request wins).
  virtual void repaint_after(double seconds) = 0;
  // A texture of the picture for ImGui's draw lists, valid while the window
  // lives; null when the renderer cannot make one.
  virtual ImTextureID texture(const Image& image) = 0;
  // Screen pixels per point.
  virtual float pixels_per_point() const = 0;
  // The process's arguments, without the program path.
  virtual const std::vector<std::string>& args() const = 0;
  Animations& animations() { return animations_; }
  // Textures the application made once and keeps under its own keys (icons
  // at the sizes they are drawn).
  std::unordered_map<std::uint64_t, ImTextureID>& texture_cache() { return textures_; }

 private:
  Animations animations_;
  std::unordered_map<std::uint64_t, ImTextureID> textures_;
};

// The window's own handle, for the few platform calls the application makes
// on it: an HWND on Windows, an X11 window id on Linux; 0 when there is none.
struct NativeWindow {
  void* hwnd = nullptr;
  unsigned long x11 = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  // One frame, between ImGui's NewFrame and its Render.
  virtual void update(Shell& shell) = 0;
  // What the window is cleared to before the frame is painted (premultiplied).
  virtual std::array<float, 4> clear_color() const { return {0, 0, 0, 0}; }
};

// Makes the application once the window and the ImGui context exist, before
// the first frame.
using Creator = std::function<std::unique_ptr<Application>(std::shared_ptr<Shell> shell, NativeWindow window)>;

struct WindowOptions {
  std::string title;
  Vec inner_size;
  std::optional<Vec> position;  // the outer top-left corner; none: the system places it
  std::optional<Image> icon;    // the window's and the taskbar's
  bool transparent = true;
  bool decorated = false;
  bool always_on_top = true;
  bool resizable = false;
  std::vector<std::string> args;
};

// The renderers. Each opens the window, runs its frames until it closes and
// answers its error text when it could not open.
Result<void> run_opengl(const WindowOptions& options, const Creator& create);
// Direct3D 11: on Windows only; elsewhere it answers that it does not exist.
Result<void> run_direct3d(const WindowOptions& options, const Creator& create);
extern const bool HAS_DIRECT3D;

}  // namespace quarv::shell

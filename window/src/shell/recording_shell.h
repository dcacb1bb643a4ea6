#pragma once
// The shell for tests: no window system, but one that a test plays. It is
// driven frame by frame on the run's clock (a virtual one in tests), takes
// pointer, button and key input from the test, keeps every command and
// repaint request, and moves and sizes a pretend window as a window system
// would. With `render` it also draws each frame with the real OpenGL renderer
// into a hidden window, so that a test can look at the pixels.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace quarv::shell {

class RecordingShell final : public Shell {
 public:
  struct Options {
    Rect window{0, 0, 372, 72};  // the pretend window's outer rectangle
    Vec monitor{1920, 1080};
    bool render = false;
    std::vector<std::string> args;
  };

  explicit RecordingShell(Options options);
  ~RecordingShell() override;

  // Makes the application, as a real shell does once its window is open; it
  // is kept by the shell.
  Application& start(const Creator& create);
  // One frame: the input so far, the application's update, then the
  // commands carried out on the pretend window.
  void frame();
  // Frames every `step` seconds of the clock for `seconds`.
  void run_for(double seconds, double step = 1.0 / 60);

  // The test's hand on the pointer and keyboard, seen from the next frame on.
  void pointer(Vec at);
  void press(int button = 0);
  void release(int button = 0);
  // A click: the pointer comes in one frame, presses in the next and lets go
  // in the one after.
  void click(Vec at, int button = 0);
  void key(int imgui_key, bool down);
  void type(const std::string& text);
  // The window system asks the window to close (its close box, Alt+F4).
  void request_close();

  // The pretend window system.
  Rect window;
  Vec monitor;
  bool report_outer = true;   // whether the window's rectangle is told to the application
  bool closed = false;        // a close went through
  std::vector<Command> commands;  // every command sent, in order
  std::atomic<int> repaints{0};  // repaint requests now, from any thread
  std::optional<double> repaint_at;  // the soonest frame asked for with a delay, clock seconds

  // The last frame's pixels (render only), window-sized.
  Image pixels() const;

  // Shell
  const FrameInput& input() const override { return input_; }
  void send(Command command) override;
  void repaint_after(double seconds) override;
  ImTextureID texture(const Image& image) override;
  float pixels_per_point() const override { return 1; }
  const std::vector<std::string>& args() const override { return args_; }
  void request_repaint() override;

 private:
  void carry_out(const Command& command);

  const bool render_;
  const std::vector<std::string> args_;
  ImGuiContext* context_ = nullptr;
  std::unique_ptr<Application> app_;
  FrameInput input_;
  bool close_asked_ = false;
  bool cancelled_ = false;
  double last_frame_ = -1;
  int next_texture_ = 1;
  Image last_pixels_;
  std::vector<ImTextureID> textures_;
};

}  // namespace quarv::shell

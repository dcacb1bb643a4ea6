// The shell over GLFW and OpenGL 3, on both platforms.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "base/clock.h"
#include "shell/drag.h"
#include "shell/frame.h"
#include "shell/gl_renderer.h"
#include "shell/shell.h"

namespace quarv::shell {
namespace {

// GLFW reports its errors through one process-wide callback; the last one is
// the reason a window did not open.
std::mutex error_lock;
std::string last_error;

void on_glfw_error(int, const char* text) {
  std::lock_guard held(error_lock);
  last_error = text ? text : "";
}

std::string take_error(const char* fallback) {
  std::lock_guard held(error_lock);
  std::string text = last_error.empty() ? fallback : last_error;
  last_error.clear();
  return text;
}

// Frames while something moves come at most this often: a screen without
// vertical sync (Xvfb, a remote desktop) would otherwise draw flat out.
constexpr double FRAME = 1.0 / 60;

class GlfwShell final : public Shell {
 public:
  GlfwShell(GLFWwindow* window, std::vector<std::string> args) : window_(window), args_(std::move(args)) {}

  const FrameInput& input() const override { return input_; }
  void send(Command c) override { commands_.push_back(std::move(c)); }
  void repaint_after(double seconds) override { repaints_.at(clock::current().elapsed() + seconds); }
  ImTextureID texture(const Image& image) override { return GlRenderer::texture(image); }
  float pixels_per_point() const override { return scale_; }
  const std::vector<std::string>& args() const override { return args_; }

  // Any thread, also after the window is gone.
  void request_repaint() override {
    repaints_.now();
    std::lock_guard held(alive_lock_);
    if (alive_) glfwPostEmptyEvent();
  }

  void closed() {
    std::lock_guard held(alive_lock_);
    alive_ = false;
  }

  void note_event() { events_ = true; }
  KeyTaps& taps() { return taps_; }
  void note_close() {
    close_requested_ = true;
    events_ = true;
  }

  // Sleeps until an event or a due frame; false once the window should close.
  void wait() {
    for (;;) {
      if (events_) return;
      double due = repaints_.due();
      double now = clock::current().elapsed();
      if (due != Repaints::NEVER) due = std::max(due, last_frame_ + FRAME);
      if (due <= now) return;
      if (due == Repaints::NEVER) glfwWaitEvents();
      else glfwWaitEventsTimeout(due - now);
    }
  }

  void frame(Application& app) {
    bool from_event = events_;
    events_ = false;
    repaints_.begin_frame();
    last_frame_ = clock::current().elapsed();
    scale_ = content_scale();
    follow_drag();
    input_ = measure();
    input_.close_requested = std::exchange(close_requested_, false);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    if (taps_.show()) repaints_.now();
    measure_in_points(scale_);
    ImGui::NewFrame();
    app.update(*this);
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    GlRenderer::render(ImGui::GetDrawData(), width, height, app.clear_color());
    glfwSwapBuffers(window_);
    carry_out_commands();
    // What an event changed shows fully one frame later (a click's release,
    // the hover after a move).
    if (from_event) repaints_.now();
  }

 private:
  float content_scale() const {
    float x = 1, y = 1;
    glfwGetWindowContentScale(window_, &x, &y);
    return x > 0 ? x : 1;
  }

  FrameInput measure() const {
    FrameInput in;
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window_, &x, &y);
    glfwGetWindowSize(window_, &w, &h);
    in.outer = Rect{x / scale_, y / scale_, (x + w) / scale_, (y + h) / scale_};
    if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) {
      const GLFWvidmode* mode = glfwGetVideoMode(primary);
      float sx = 1, sy = 1;
      glfwGetMonitorContentScale(primary, &sx, &sy);
      if (mode && sx > 0 && sy > 0) in.monitor = Vec{mode->width / sx, mode->height / sy};
    }
    return in;
  }

  void carry_out_commands() {
    for (const Command& c : std::exchange(commands_, {})) {
      std::visit([this](const auto& command) { carry_out(command); }, c);
    }
  }
  void carry_out(const command::Close&) { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
  void carry_out(const command::CancelClose&) { glfwSetWindowShouldClose(window_, GLFW_FALSE); }
  void carry_out(const command::OuterPosition& c) {
    glfwSetWindowPos(window_, int(std::lround(c.at.x * scale_)), int(std::lround(c.at.y * scale_)));
  }
  void carry_out(const command::InnerSize& c) {
    glfwSetWindowSize(window_, int(std::lround(c.size.x * scale_)), int(std::lround(c.size.y * scale_)));
  }
  void carry_out(const command::Focus&) { glfwFocusWindow(window_); }
  void carry_out(const command::Attention&) { glfwRequestWindowAttention(window_); }
  void carry_out(const command::StartDrag&) { drag_ = start_drag(window_); }

  // A window the system does not move itself follows the pointer while the
  // primary button is held.
  void follow_drag() {
    if (!drag_) return;
    // Where the pointer is, also when it was just let go there.
    if (std::optional<Vec> pointer = pointer_on_screen(window_))
      glfwSetWindowPos(window_, int(pointer->x - drag_->x), int(pointer->y - drag_->y));
    if (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) drag_.reset();
  }

  GLFWwindow* window_;
  const std::vector<std::string> args_;
  FrameInput input_;
  std::vector<Command> commands_;
  Repaints repaints_;
  KeyTaps taps_;
  float scale_ = 1;
  double last_frame_ = -1;
  bool events_ = true;
  bool close_requested_ = false;
  std::optional<Vec> drag_;  // the grab point inside the window, while it follows the pointer
  std::mutex alive_lock_;
  bool alive_ = true;
};

GlfwShell* shell_of(GLFWwindow* window) { return static_cast<GlfwShell*>(glfwGetWindowUserPointer(window)); }

// Every event wakes a frame; ImGui's backend, installed after these, calls them
// on from its own callbacks.
void install_event_callbacks(GLFWwindow* window) {
  glfwSetWindowCloseCallback(window, [](GLFWwindow* w) { shell_of(w)->note_close(); });
  glfwSetWindowPosCallback(window, [](GLFWwindow* w, int, int) { shell_of(w)->note_event(); });
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { shell_of(w)->note_event(); });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { shell_of(w)->note_event(); });
  glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float, float) { shell_of(w)->note_event(); });
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { shell_of(w)->note_event(); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { shell_of(w)->note_event(); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { shell_of(w)->note_event(); });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { shell_of(w)->note_event(); });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
    if (action == GLFW_PRESS)
      shell_of(w)->taps().pressed(key, mods & GLFW_MOD_CONTROL, mods & GLFW_MOD_SHIFT, mods & GLFW_MOD_ALT);
    shell_of(w)->note_event();
  });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { shell_of(w)->note_event(); });
}

void apply_hints(const WindowOptions& options) {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, options.transparent ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_FLOATING, options.always_on_top ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_TRUE);
  // Shown once it stands where it belongs.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
}

void set_icon(GLFWwindow* window, const std::optional<Image>& icon) {
  if (!icon || icon->width <= 0) return;
  // GLFW takes straight alpha.
  GLFWimage image{icon->width, icon->height, const_cast<unsigned char*>(icon->rgba.data())};
  glfwSetWindowIcon(window, 1, &image);
}

// The window, its context and ImGui's backends: the shell's whole life.
Result<void> run_window(GLFWwindow* window, const WindowOptions& options, const Creator& create) {
  auto shell = std::make_shared<GlfwShell>(window, options.args);
  glfwSetWindowUserPointer(window, shell.get());
  install_event_callbacks(window);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  set_icon(window, options.icon);
  float scale = 1, unused = 1;
  glfwGetWindowContentScale(window, &scale, &unused);
  if (options.position)
    glfwSetWindowPos(window, int(std::lround(options.position->x * scale)),
                     int(std::lround(options.position->y * scale)));

  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // nothing of ImGui's own is saved
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  // Text goes to ImGui through the shell, which keeps it in order with the
  // key presses before it.
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned c) {
    shell_of(w)->note_event();
    if (!shell_of(w)->taps().hold(c)) ImGui_ImplGlfw_CharCallback(w, c);
  });
  Result<void> renderer = GlRenderer::init();
  if (!renderer) {
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    shell->closed();
    return renderer;
  }
  if (options.always_on_top) keep_on_top(window);
  glfwShowWindow(window);
  {
    std::unique_ptr<Application> app = create(shell, native_window(window));
    GlRenderer::refresh_fonts();
    // A close the window system asks for comes to the application in the
    // next frame, which may cancel it; a close left standing after a frame
    // ends the window.
    do {
      shell->wait();
      shell->frame(*app);
    } while (!glfwWindowShouldClose(window));
  }
  shell->closed();
  GlRenderer::shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  return {};
}

}  // namespace

Result<void> run_opengl(const WindowOptions& options, const Creator& create) {
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return fail(take_error("GLFW would not start"));
  apply_hints(options);
  GLFWwindow* window = glfwCreateWindow(int(options.inner_size.x), int(options.inner_size.y), options.title.c_str(),
                                        nullptr, nullptr);
  if (!window) {
    std::string error = take_error("the window would not open");
    glfwTerminate();
    return fail(error);
  }
  Result<void> result = run_window(window, options, create);
  if (result) {
    // The window closes as the program ends: the system takes it away with
    // the process. Destroying it first only adds the wait for it to hide
    // (two seconds under Wine without a window manager).
    glfwMakeContextCurrent(nullptr);
    return result;
  }
  glfwDestroyWindow(window);
  glfwTerminate();
  return result;
}

}  // namespace quarv::shell

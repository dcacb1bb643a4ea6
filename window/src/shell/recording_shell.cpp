/*
 * Runs an application one ImGui frame at a time against a window that is only a rectangle, with
 * the clock and the test supplying what a window system would. The constructor builds the ImGui
 * context, start() makes the application, and after that each frame() turns the gathered state
 * into input, calls update and applies the close rules. Commands sent during update come back
 * through send() and alter that same state at once. With rendering on, the drawn frame is read
 * back for pixels().
 */
#include "shell/recording_shell.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <GLFW/glfw3.h>
#include <imgui_impl_opengl3.h>

#include "base/clock.h"
#include "base/fault.h"
#include "shell/frame.h"
#include "shell/gl_renderer.h"

namespace quarv::shell {
namespace {

// The hidden window whose framebuffer the frames are drawn in, made once for
// the process and kept (a driver loaded and unloaded for every test leaves
// its leftovers where no leak report can name them): as large as the largest
// window a test makes, since the intro covers the monitor.
GLFWwindow* hidden_gl_window() {
  static GLFWwindow* window = [] {
    if (!glfwInit()) fault("GLFW would not start for the test renderer");
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // An alpha channel to read back, as the real window has.
    glfwWindowHint(GLFW_ALPHA_BITS, 8);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
    GLFWwindow* made = glfwCreateWindow(2560, 1600, "test renderer", nullptr, nullptr);
    if (!made) fault("no hidden OpenGL window for the test renderer");
    return made;
  }();
  // The static initialiser runs once, but OpenGL calls act on whichever context is current, so
  // every call selects this one again.
  glfwMakeContextCurrent(window);
  return window;
}

}  // namespace

RecordingShell::RecordingShell(Options options)
    : window(options.window), monitor(options.monitor), render_(options.render), args_(std::move(options.args)) {
  if (render_) hidden_gl_window();
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  // An identity map: an ImGuiKey value is its own index into KeysDown, which lets key() write its
  // argument there directly.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  if (render_ && !GlRenderer::init()) fault("the test renderer's shaders");
}

// The application goes first because its handle to this shell does not own it, and the textures go
// while the renderer is still up.
RecordingShell::~RecordingShell() {
  app_.reset();
  ImGui::SetCurrentContext(context_);
  if (render_) {
    for (ImTextureID t : textures_) GlRenderer::delete_texture(t);
    GlRenderer::shutdown();
  }
  ImGui::DestroyContext(context_);
}

Application& RecordingShell::start(const Creator& create) {
  // The recording shell is owned by the test; the application gets a handle
  // that does not own it.
  app_ = create(std::shared_ptr<Shell>(std::shared_ptr<Shell>{}, this), NativeWindow{});
  if (render_) GlRenderer::refresh_fonts();
  else premultiply_font_atlas();
  return *app_;
}

void RecordingShell::frame() {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  double now = clock::current().elapsed();
  // A negative last_frame_ marks the first frame, which counts as 1/60 s. Two frames at the same
  // clock time would give 0, which ImGui rejects after its first frame, so the step is at least
  // 0.0001.
  io.DeltaTime = float(std::max(last_frame_ < 0 ? 1.0 / 60 : now - last_frame_, 1e-4));
  last_frame_ = now;
  io.DisplaySize = ImVec2(window.width(), window.height());
  io.DisplayFramebufferScale = ImVec2(1, 1);
  // The exchange clears the request, so one request_close() shows up in exactly one frame.
  input_.close_requested = std::exchange(close_asked_, false);
  input_.outer = report_outer ? std::optional<Rect>(window) : std::nullopt;
  input_.monitor = monitor;
  cancelled_ = false;
  // Cleared before update, so that afterwards it holds only what was asked for during this frame
  // or since.
  repaint_at.reset();

  if (render_) ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  app_->update(*this);
  ImGui::Render();
  if (render_) {
    int w = int(std::lround(window.width())), h = int(std::lround(window.height()));
    GlRenderer::render(ImGui::GetDrawData(), w, h, app_->clear_color());
    last_pixels_ = GlRenderer::read_pixels(w, h);
  }
  // Decided after update, which is the application's chance to send CancelClose.
  if (input_.close_requested && !cancelled_) closed = true;
}

void RecordingShell::run_for(double seconds, double step) {
  double end = clock::current().elapsed() + seconds;
  // Half a step of slack keeps rounding from adding or losing a frame: 1 second in steps of 0.25
  // runs frames at 0.25, 0.5, 0.75 and 1, then stops as 1.125 is past the end.
  while (clock::current().elapsed() + step / 2 < end) {
    clock::current().sleep(step);
    frame();
  }
}

void RecordingShell::pointer(Vec at) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().MousePos = ImVec2(at.x, at.y);
}

void RecordingShell::press(int button) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().MouseDown[button] = true;
}

void RecordingShell::release(int button) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().MouseDown[button] = false;
}

// ImGui samples the buttons once a frame, so a press and release without a frame between them
// would go unseen. The clock is not advanced here.
void RecordingShell::click(Vec at, int button) {
  pointer(at);
  frame();
  press(button);
  frame();
  release(button);
  frame();
}

void RecordingShell::key(int imgui_key, bool down) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().KeysDown[imgui_key] = down;
}

void RecordingShell::type(const std::string& text) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
}

void RecordingShell::request_close() { close_asked_ = true; }

Image RecordingShell::pixels() const { return last_pixels_; }

void RecordingShell::send(Command command) {
  commands.push_back(command);
  carry_out(command);
}

// Focus, Attention and StartDrag change nothing and are only recorded. A move keeps the size: 372
// by 72 moved to (100, 50) ends at (472, 122).
void RecordingShell::carry_out(const Command& command) {
  if (std::holds_alternative<command::Close>(command)) closed = true;
  if (std::holds_alternative<command::CancelClose>(command)) cancelled_ = true;
  if (auto* move = std::get_if<command::OuterPosition>(&command)) {
    float w = window.width(), h = window.height();
    window = Rect{move->at.x, move->at.y, move->at.x + w, move->at.y + h};
  }
  if (auto* size = std::get_if<command::InnerSize>(&command))
    window = Rect{window.left, window.top, window.left + size->size.x, window.top + size->size.y};
}

void RecordingShell::repaint_after(double seconds) {
  double at = clock::current().elapsed() + seconds;
  // The earliest time wins: at clock 10, requests for 2 and then 0.5 seconds leave 10.5.
  repaint_at = repaint_at ? std::min(*repaint_at, at) : at;
}

ImTextureID RecordingShell::texture(const Image& image) {
  if (render_) return textures_.emplace_back(GlRenderer::texture(image));
  // Without a renderer any distinct, non-null id serves.
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(next_texture_++));
}

void RecordingShell::request_repaint() { ++repaints; }

}  // namespace quarv::shell

// The window's side of a run: its Frontend.
#include "engine/engine.h"

namespace quarv {

void GuiSink::send(GuiMessage message) {
  {
    std::lock_guard held(lock_);
    (void)channel_.send(std::move(message));  // a closed window drops it
  }
  ctx->request_repaint();
}

void GuiSink::show_line(std::string_view line) { send(gui::Line{std::string(line), run}); }

void GuiSink::show_code(const std::optional<std::string>& code) { send(gui::Code{code, run}); }

void GuiSink::show_state(const Json& state) {
  if (state.is_object()) send(gui::State{state, run});
}

}  // namespace quarv

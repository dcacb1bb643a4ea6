#pragma once
// ImGui's OpenGL 3 renderer, blending premultiplied colours, with the pill's
// textures. Needs a current OpenGL 3 context.
#include <vector>

#include <imgui.h>

#include "base/result.h"
#include "shell/shell.h"

namespace quarv::shell {

class GlRenderer {
 public:
  // The renderer for the current context; an error when its shaders fail.
  static Result<void> init();
  static void shutdown();
  // The font texture made again from the atlas as the application left it,
  // premultiplied.
  static void refresh_fonts();

  static ImTextureID texture(const Image& image);
  static void delete_texture(ImTextureID texture);
  // Clears the framebuffer of that many pixels and renders the frame's draw
  // data into it.
  static void render(ImDrawData* data, int width, int height, const std::array<float, 4>& clear);
  // The framebuffer's pixels, top row first, as the last render left them.
  static Image read_pixels(int width, int height);
};

}  // namespace quarv::shell

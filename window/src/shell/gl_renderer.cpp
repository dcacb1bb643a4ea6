#include "shell/gl_renderer.h"

#include <cstring>

#include <imgui_impl_opengl3.h>

#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F  // OpenGL 1.2; Windows' header stops at 1.1
#endif

#include "shell/frame.h"

namespace quarv::shell {
namespace {

// What the renderer's own set-up left as straight-alpha blending, for the
// premultiplied colours: OpenGL 1.1, so no loader is needed for it.
void blend_premultiplied(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

}  // namespace

Result<void> GlRenderer::init() {
  if (!ImGui_ImplOpenGL3_Init("#version 130")) return fail("the OpenGL 3 renderer would not start");
  // The shaders are made here, so that a driver that cannot make them fails
  // the start rather than the first frame.
  if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) return fail("the OpenGL shaders would not build");
  return {};
}

void GlRenderer::shutdown() { ImGui_ImplOpenGL3_Shutdown(); }

void GlRenderer::refresh_fonts() {
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  premultiply_font_atlas();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

ImTextureID GlRenderer::texture(const Image& image) {
  GLuint id = 0;
  glGenTextures(1, &id);
  if (id == 0) return nullptr;
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id));
}

void GlRenderer::delete_texture(ImTextureID texture) {
  auto id = GLuint(reinterpret_cast<intptr_t>(texture));
  glDeleteTextures(1, &id);
}

void GlRenderer::render(ImDrawData* data, int width, int height, const std::array<float, 4>& clear) {
  prepare_draw_data(data, blend_premultiplied);
  glViewport(0, 0, width, height);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(data);
}

Image GlRenderer::read_pixels(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(std::size_t(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<std::uint8_t> rows(image.rgba.size());
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // OpenGL's first row is the bottom one.
  std::size_t stride = std::size_t(width) * 4;
  for (int y = 0; y < height; ++y)
    std::memcpy(image.rgba.data() + std::size_t(y) * stride, rows.data() + std::size_t(height - 1 - y) * stride,
                stride);
  return image;
}

}  // namespace quarv::shell

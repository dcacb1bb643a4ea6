// The pill as its user sees it: each state rendered with the real OpenGL
// renderer into a PNG under the build folder, and known points checked.
#include <gtest/gtest.h>

#include "base/files.h"
#include "image/picture.h"
#include "support/test_window.h"
#include "support/virtual_clock.h"

namespace quarv {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::TestWindow;

// The picture's pixel (x, y) as premultiplied RGBA.
std::array<int, 4> at(const shell::Image& image, int x, int y) {
  const std::uint8_t* p = image.rgba.data() + (std::size_t(y) * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void save(const shell::Image& image, const std::string& name) {
  Frame frame(std::uint32_t(image.width), std::uint32_t(image.height));
  for (int i = 0; i < image.width * image.height; ++i)
    for (int c = 0; c < 3; ++c) frame.pixels[std::size_t(i) * 3 + c] = image.rgba[std::size_t(i) * 4 + c];
  fs::create_directories("pill-pictures");
  std::vector<std::uint8_t> png = picture::encode_png(frame);
  (void)files::write_replacing(fs::path("pill-pictures") / (name + ".png"),
                               std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

TEST(PillPicture, AtRestWithNoRun) {
  test::VirtualClock clock;
  TempDir data;
  test::ScopedEnv no_intro("QUARV_NO_INTRO", "1");
  test::ScopedEnv watch("QUARV_WATCH", "1");
  TestWindow::Options options;
  options.shell.render = true;
  options.args = {"--smoke"};  // no launch run
  TestWindow window(data, options);
  window.frame();
  window.shell().run_for(1.0);
  shell::Image image = window.shell().pixels();
  std::printf("vtx %d lists %d shown_at %d intro %d\n", ImGui::GetDrawData()->TotalVtxCount, ImGui::GetDrawData()->CmdListsCount, int(window.app().shown_at.has_value()), int(window.app().intro.kind));
  save(image, "rest");
  EXPECT_EQ(image.width, 372);
  EXPECT_EQ(at(image, 36, 36), (std::array<int, 4>{255, 255, 255, 255}));
}

}  // namespace
}  // namespace quarv

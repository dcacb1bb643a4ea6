#pragma once
// The built program's window, as the end-to-end tests meet it: started with a
// data folder and a website of the test's own, found and looked at through
// the window system.
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/frame.h"
#include "desktop/platform.h"
#include "image/picture.h"
#include "support/eventually.h"
#include "support/loopback_server.h"
#include "support/output_folder.h"
#include "support/scoped_env.h"
#include "support/screen_window.h"
#include "support/temp_dir.h"

namespace quarv::test {

// The website as a window's run meets it: it pairs the run at once, holds its
// polls a while and takes everything else.
inline void serve_the_link(LoopbackServer& site) {
  site.set_default("/api/device/start", {200, {}, R"({"code":"AB3CD"})"});
  ScriptedAnswer poll{204, {}, ""};
  poll.delay = 1;
  site.set_default("/api/device/poll", poll);
  site.set_default({200, {}, "{}"});
}

// Where the pill's window stands on a screen of that width with no saved
// place: centred, its top at 44.
inline ScreenWindow expected_pill(int screen_width) {
  ScreenWindow w;
  w.left = int(std::lround((screen_width - 340) / 2.0)) - 16;
  w.top = 44;
  w.width = 372;
  w.height = 72;
  return w;
}

// The program's window once it shows where a pill with no saved place
// belongs: the first place the window system gives may come before the
// program moves it. None when it never does.
inline std::optional<ScreenWindow> wait_for_pill(double seconds = 60) {
  ScreenWindow want = expected_pill(screen_size().first);
  std::optional<ScreenWindow> found;
  eventually(
      [&] {
        found = find_window("Drevanik");
        return found && found->left == want.left && found->top == want.top;
      },
      seconds);
  if (found && (found->left != want.left || found->top != want.top)) return std::nullopt;
  return found;
}

// The window's pixels on the screen now.
inline Frame window_pixels(const ScreenWindow& w) {
  Frame screen = desktop::platform()->screenshot();
  Frame crop(std::uint32_t(w.width), std::uint32_t(w.height));
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < w.width; ++x)
      for (int c = 0; c < 3; ++c)
        crop.pixels[(std::size_t(y) * w.width + x) * 3 + c] = screen.pixels[screen.offset(w.left + x, w.top + y) + c];
  return crop;
}

// The window's pixels, kept as a PNG beside the pill's test pictures for a
// person to look at.
inline void keep_picture(const Frame& pixels, const std::string& name) {
  std::vector<std::uint8_t> png = picture::encode_png(pixels);
  (void)files::write_replacing(output_folder("pill-pictures") / (name + ".png"),
                               std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}
inline void keep_picture(const ScreenWindow& w, const std::string& name) { keep_picture(window_pixels(w), name); }

class WindowProgram : public testing::Test {
 protected:
  void SetUp() override { serve_the_link(site); }

  std::string log() const { return data.read("quarv.log"); }
  bool logged(std::string_view text, double seconds = 10) const {
    return eventually([&] { return log().find(text) != std::string::npos; }, seconds);
  }
  bool stop_seen() const {
    for (const RecordedRequest& r : site.requests())
      if (r.target == "/api/device/stop") return true;
    return false;
  }

  TempDir data;
  ScopedEnv data_env{"QUARV_DATA", files::utf8(data.path())};
  LoopbackServer site;
  ScopedEnv site_env{"QUARV_SITE", site.url("")};
  ScopedEnv no_intro{"QUARV_NO_INTRO", "1"};
  // The window's OpenGL driver keeps a little memory to the end, which the
  // program's leak check would count against it.
  ScopedEnv leaks{"ASAN_OPTIONS", "detect_leaks=0"};
};

}  // namespace quarv::test

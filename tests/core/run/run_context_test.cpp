#include "run/run_context.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/files.h"
#include "image/picture.h"
#include "run/shared_state.h"
#include "support/loopback_server.h"
#include "support/test_run.h"

namespace quarv {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) found.push_back(it->path());
  return found;
}

TEST(RunContextThreads, ADebugShotIsShrunkSavedAndSentWhole) {
  test::LoopbackServer server;
  test::TestRun run;
  run.out = std::make_shared<Out>("ab12", "test", server.url(""), "log-token");
  run.start();
  Frame wide(2401, 301, 90);

  std::string where = run.ctx.save_debug_shot(wide, "trouble");

  // Offered to the desktop first, shrunk to 2000 pixels wide.
  auto offered = run.desktop->record().pictures;
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].folder, "debug");
  EXPECT_EQ(offered[0].label, "trouble");
  Result<Frame> png = picture::decode_png(offered[0].png);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 2000u);
  EXPECT_EQ(png->height, 250u);  // 301 * 2000 / 2401, rounded down

  // The desktop left it to us: it lies in the data folder's "debug" folder.
  auto saved = files_in(run.data.path() / "debug");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(where, files::utf8(saved[0]));
  EXPECT_TRUE(where.ends_with("-trouble.png"));
  EXPECT_EQ(files::read(saved[0]).value(), std::string(offered[0].png.begin(), offered[0].png.end()));

  // Forced to the website log, with the label as its caption.
  ASSERT_TRUE(server.wait_for_requests(1, 10));
  auto r = server.requests()[0];
  EXPECT_EQ(r.target, "/api/device/log/shot");
  EXPECT_EQ(Json::parse(r.body)["caption"], "trouble");
}

TEST(RunContext, ADesktopThatStoresPicturesItselfIsTrusted) {
  test::TestRun run;
  run.desktop->set_picture_answer("the phone's gallery");
  run.start();
  EXPECT_EQ(run.ctx.save_debug_shot(Frame(40, 30), "bag"), "the phone's gallery");
  EXPECT_FALSE(fs::exists(run.data.path() / "debug"));
  // A narrow picture is kept as it is.
  Result<Frame> png = picture::decode_png(run.desktop->record().pictures.at(0).png);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 40u);
  EXPECT_EQ(png->height, 30u);
}

}  // namespace
}  // namespace quarv

// The stand-in installer of the update tests, run as the updater runs the
// real one.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/json.h"
#include "support/eventually.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quarv {
namespace {
namespace fs = std::filesystem;

const std::vector<std::string> SILENT = {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"};

// A download of it beside its settings, and a new build to install: the
// stand-in plays the new Quarv.exe too, which, started without the switches,
// only notes that in its own log.
struct Install {
  explicit Install(bool start = true) {
    temp.write("new/build.json", R"({"version": 43, "name": "1.4.3"})");
    fs::copy_file(QUARV_FAKE_INSTALLER, temp.path() / "new" / "Quarv.exe");
    // The folder as an update leaves it: the old program moved aside, its
    // build.json still there for the installer to replace.
    temp.write("app/Quarv.old.exe", "the old build");
    temp.write("app/build.json", R"({"version": 42, "name": "1.4.2"})");
    fs::copy_file(QUARV_FAKE_INSTALLER, installer);
    Json settings = {{"source", files::utf8(temp.path() / "new")}, {"target", files::utf8(temp.path() / "app")}};
    if (!start) settings["start"] = false;
    temp.write("43-DrevanikSetup.json", settings.dump());
  }

  test::TempDir temp;
  fs::path installer = temp.path() / "43-DrevanikSetup.exe";
};

TEST(FakeInstallerThreads, CopiesTheNewBuildIntoTheFolderAndStartsIt) {
  Install setup;
  test::ProgramRun run = test::run_program(setup.installer, SILENT);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(setup.temp.read("43-DrevanikSetup.log"),
            "args: /VERYSILENT /SUPPRESSMSGBOXES /NORESTART\ncopied\nstarted\n");
  EXPECT_EQ(setup.temp.read("app/build.json"), R"({"version": 43, "name": "1.4.3"})");
  EXPECT_EQ(setup.temp.read("app/Quarv.exe"), setup.temp.read("new/Quarv.exe"));
  EXPECT_TRUE(test::eventually([&] {
    return setup.temp.read("app/Quarv.log") == "args:\nfailed: not given the silent switches\n";
  })) << "the new program ran in its folder: " << setup.temp.read("app/Quarv.log");
}

TEST(FakeInstallerThreads, WithoutTheSwitchesOrTheStartItDoesLess) {
  Install plain;
  EXPECT_EQ(test::run_program(plain.installer, {"/SILENT"}).exit_code, 2);
  EXPECT_FALSE(plain.temp.exists("app/Quarv.exe"));

  Install never(false);
  EXPECT_EQ(test::run_program(never.installer, SILENT).exit_code, 0);
  EXPECT_EQ(never.temp.read("43-DrevanikSetup.log"), "args: /VERYSILENT /SUPPRESSMSGBOXES /NORESTART\ncopied\n");
  EXPECT_TRUE(never.temp.exists("app/Quarv.exe"));
}

}  // namespace
}  // namespace quarv

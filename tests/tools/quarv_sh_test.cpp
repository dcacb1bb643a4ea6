// ./quarv.sh as a user meets it on a fresh clone: the build it runs first, on
// a small stand-in project that the script builds the way it builds ours.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quarv::test {
namespace {
namespace fs = std::filesystem;

#ifndef _WIN32
// Our quarv.sh and scripts/ around a project of one C program, "quarv",
// which prints its arguments; nothing to install.
class QuarvScript : public testing::Test {
 protected:
  QuarvScript() {
    fs::path source = QUARV_SOURCE_DIR;
    fs::copy(source / "quarv.sh", top.path() / "quarv.sh");
    fs::copy(source / "scripts", top.path() / "scripts", fs::copy_options::recursive);
    fs::permissions(top.write("scripts/setup.sh", "#!/bin/sh\nexit 0\n"), fs::perms::owner_all);
    top.write("CMakeLists.txt", "cmake_minimum_required(VERSION 3.20)\nproject(standin C)\nadd_subdirectory(window)\n");
    // Its sources found as ours are: ninja then checks the globs on every build.
    top.write("window/CMakeLists.txt", "file(GLOB sources CONFIGURE_DEPENDS *.c)\nadd_executable(quarv ${sources})\n");
  }

  void program(const std::string& body) {
    top.write("window/main.c", "#include <stdio.h>\nint main(int argc, char** argv) {\n" + body + "\n}\n");
  }

  ProgramRun quarv_sh() {
    RunningProgram script("/bin/bash", {(top.path() / "quarv.sh").string(), "--image", "x.png"});
    return script.wait(300);
  }

  TempDir top;
};

TEST_F(QuarvScript, ShowsTheBuildsErrorsAndProgressAndIsQuietWithNothingToDo) {
  program("  return undeclared;");
  ProgramRun broken = quarv_sh();
  EXPECT_NE(broken.exit_code, 0);
  EXPECT_EQ(broken.out, "");
  EXPECT_NE(broken.err.find("main.c"), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("undeclared"), std::string::npos) << broken.err;

  program("  for (int i = 1; i < argc; ++i) printf(\"%s\\n\", argv[i]);\n  return 0;");
  ProgramRun built = quarv_sh();
  EXPECT_EQ(built.exit_code, 0) << built.err;
  EXPECT_EQ(built.out, "--image\nx.png\n") << "the build's lines stay off standard output";
  EXPECT_NE(built.err.find("Linking C executable window/quarv"), std::string::npos) << built.err;

  ProgramRun again = quarv_sh();
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "--image\nx.png\n");
  EXPECT_EQ(again.err, "");
}
#endif

}  // namespace
}  // namespace quarv::test

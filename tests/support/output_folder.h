#pragma once
// Where tests leave what a person looks at afterwards (pictures of the
// window): a folder beside the test program, in the build folder, whatever
// folder the tests run in.
#include <filesystem>
#include <string_view>
#include <system_error>

#include "process/process.h"

namespace quarv::test {

inline std::filesystem::path output_folder(std::string_view name) {
  std::optional<std::filesystem::path> program = main::program_path();
  std::filesystem::path folder = (program ? program->parent_path() : std::filesystem::current_path()) / name;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

}  // namespace quarv::test

#pragma once
// The names of this process's threads as the system lists them (Linux only:
// /proc/self/task/*/comm), for tests that look for a named thread.
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"

namespace quarv::test {

inline std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    auto comm = files::read(it->path() / "comm");
    if (!comm) continue;
    std::string name = std::move(comm).value();
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace quarv::test

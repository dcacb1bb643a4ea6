/*
 * Makes a randomly named folder under the system's temporary directory and removes the whole tree
 * on destruction; the methods resolve the names they are given against that folder.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "base/files.h"
#include "base/util.h"

namespace quarv::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  path_ = fs::temp_directory_path() / ("quarv-test-" + util::random_hex(8));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error_code, remove_all does not throw when a delete fails; an exception leaving a
  // destructor would end the test program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path TempDir::write(std::string_view name, std::string_view content) const {
  fs::path p = path_ / files::path(name);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
  if (!out) throw std::runtime_error("cannot write " + files::utf8(p));
  return p;
}

std::string TempDir::read(std::string_view name) const {
  auto data = files::read(path_ / files::path(name));
  return data ? std::move(data).value() : std::string();
}

bool TempDir::exists(std::string_view name) const { return fs::exists(path_ / files::path(name)); }

std::vector<fs::path> TempDir::files_in(std::string_view name) const {
  std::vector<fs::path> found;
  std::error_code ec;
  // A missing folder sets ec at once and the loop never runs; an error while stepping ends it with
  // the entries found so far.
  for (fs::directory_iterator it(path_ / files::path(name), ec), end; !ec && it != end; it.increment(ec))
    found.push_back(it->path());
  // Directory iteration has no defined order.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace quarv::test

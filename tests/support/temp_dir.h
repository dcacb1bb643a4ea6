#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to the file `name` (folders made as needed) and answers its path.
  std::filesystem::path write(std::string_view name, std::string_view content) const;
  // The file's content, or empty when it does not exist.
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  // The entries of the folder `name`, in name order; none when it does not exist.
  std::vector<std::filesystem::path> files_in(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace quarv::test

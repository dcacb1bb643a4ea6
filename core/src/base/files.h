#pragma once
// Whole-file reading and writing. Paths are UTF-8 text; on Windows they must
// not go through the ANSI code page, so every conversion goes through here.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace quarv::files {

std::filesystem::path path(std::string_view utf8);
std::string utf8(const std::filesystem::path& p);

// The file's bytes; the error names the file's base name and the reason.
Result<std::string> read(const std::filesystem::path& p);

// Writes `data` whole to `temp`, then renames it over `p`, so that a reader
// never sees half a file. The temporary is removed when anything fails.
Result<void> write_replacing(const std::filesystem::path& p, std::string_view data,
                             const std::filesystem::path& temp);
// The same, with the temporary named as `p` with the extension "new"
// (config.json is written through config.new).
Result<void> write_replacing(const std::filesystem::path& p, std::string_view data);

// The same, for a secret: the file is readable and writable by the user alone
// (mode 0600; on Windows an access list naming only the user).
Result<void> write_private(const std::filesystem::path& p, std::string_view data);

// Appends `data` to `p`, creating it when missing.
Result<void> append(const std::filesystem::path& p, std::string_view data);

// A file kept open for appending, as a log is. Others may append to it, read
// it, and on Windows also rename or delete it, while it is open.
class AppendFile {
 public:
  // Creates the file when it is missing.
  static Result<AppendFile> open(const std::filesystem::path& p);
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  ~AppendFile();

  Result<void> write(std::string_view data);

 private:
  explicit AppendFile(std::intptr_t handle, std::filesystem::path p) : handle_(handle), path_(std::move(p)) {}
  void close();

  std::intptr_t handle_ = -1;
  std::filesystem::path path_;
};

// The errors above read "{file name}: {what failed} ({the system's reason})".
Error failure(const std::filesystem::path& p, std::string_view what, std::string_view reason);
// The reason alone, for a message that must not name the file.
std::string_view reason(std::string_view error);

}  // namespace quarv::files

#include "base/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

#include <fmt/format.h>

namespace quarv::files {
namespace fs = std::filesystem;
namespace {

Error io_error(const fs::path& p, std::string_view what) { return failure(p, what, std::strerror(errno)); }

}  // namespace

fs::path path(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

Result<std::string> read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return io_error(p, "cannot open");
  // Through istream::read, which turns a failed read (a folder opens on Linux
  // but cannot be read) into the bad bit; the buffer's own iterator throws.
  std::string data;
  char chunk[64 * 1024];
  errno = 0;
  try {
    while (in.read(chunk, sizeof chunk), in.gcount() > 0) data.append(chunk, std::size_t(in.gcount()));
  } catch (const std::bad_alloc&) {
    return failure(p, "cannot read", "out of memory");
  }
  if (in.bad()) return errno ? io_error(p, "cannot read") : failure(p, "cannot read", "read error");
  return data;
}

Result<void> write_replacing(const fs::path& p, std::string_view data, const fs::path& temp) {
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return io_error(temp, "cannot create");
    out.write(data.data(), std::streamsize(data.size()));
    out.close();
    if (!out) {
      auto e = io_error(temp, "cannot write");
      std::error_code ignored;
      fs::remove(temp, ignored);
      return e;
    }
  }
  std::error_code ec;
  fs::rename(temp, p, ec);
  if (ec) {
    Error e = failure(p, "cannot replace", ec.message());
    fs::remove(temp, ec);
    return e;
  }
  return {};
}

Result<void> write_replacing(const fs::path& p, std::string_view data) {
  fs::path temp = p;
  temp.replace_extension("new");
  return write_replacing(p, data, temp);
}

Result<void> append(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::app);
  if (!out) return io_error(p, "cannot open");
  out.write(data.data(), std::streamsize(data.size()));
  out.close();
  if (!out) return io_error(p, "cannot write");
  return {};
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

AppendFile::~AppendFile() { close(); }

Error failure(const fs::path& p, std::string_view what, std::string_view reason) {
  return fail(fmt::format("{}: {} ({})", utf8(p.filename()), what, reason));
}

std::string_view reason(std::string_view error) {
  std::size_t open = error.rfind(" (");
  if (open == error.npos || !error.ends_with(')')) return error;
  return error.substr(open + 2, error.size() - open - 3);
}

}  // namespace quarv::files

// A log kept open on Linux: one descriptor opened for appending.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files.h"

namespace quarv::files {

Result<AppendFile> AppendFile::open(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return failure(p, "cannot open", std::strerror(errno));
  return AppendFile(fd, p);
}

Result<void> AppendFile::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(int(handle_), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failure(path_, "cannot write", std::strerror(errno));
    data.remove_prefix(std::size_t(n));
  }
  return {};
}

void AppendFile::close() {
  if (handle_ >= 0) ::close(int(handle_));
  handle_ = -1;
}

}  // namespace quarv::files

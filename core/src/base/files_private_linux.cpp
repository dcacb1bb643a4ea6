#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files.h"

namespace quarv::files {
namespace fs = std::filesystem;
namespace {

Error os_error(const fs::path& p, std::string_view what, int err) { return failure(p, what, std::strerror(err)); }

// Writes all of `data` to the descriptor.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(std::size_t(n));
  }
  return true;
}

}  // namespace

Result<void> write_private(const fs::path& p, std::string_view data) {
  fs::path temp = p;
  temp.replace_extension("new");
  // A leftover temporary may carry wider rights: start afresh.
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return os_error(temp, "cannot create", errno);
  auto give_up = [&](const fs::path& named, std::string_view what) {
    int err = errno ? errno : EIO;
    ::unlink(temp.c_str());
    return os_error(named, what, err);
  };
  errno = 0;
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || !write_all(fd, data)) {
    ::close(fd);
    return give_up(temp, "cannot write");
  }
  if (::close(fd) != 0) return give_up(temp, "cannot write");
  if (::rename(temp.c_str(), p.c_str()) != 0) return give_up(p, "cannot replace");
  return {};
}

}  // namespace quarv::files

// One window at a time on Linux: a lock on a file in the data folder, held
// until the process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "main/window.h"
#include "process/process.h"

namespace quarv::main {

bool claim_single_instance() {
  std::string lock = files::utf8(data_dir() / "window.lock");
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A lock that cannot be made is no reason to keep the window shut.
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // kept open: the lock lives with the process
  bool taken = errno == EWOULDBLOCK;
  close(fd);
  return !taken;
}

void say_already_open() { std::fprintf(stderr, "%.*s\n", int(ALREADY_OPEN.size()), ALREADY_OPEN.data()); }

// The desktop tells windows apart by their class; nothing to set.
void set_application_identity() {}

}  // namespace quarv::main

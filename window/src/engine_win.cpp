#include <io.h>
#include <windows.h>

#include <cstdio>

#include "engine.h"

namespace quarv::engine {
namespace {

// A stream that a window program got without a handle is pointed at the
// console; a redirected one stays where it goes.
void reopen_if_unconnected(FILE* stream) {
  int fd = _fileno(stream);
  if (fd < 0 || _get_osfhandle(fd) < 0) (void)std::freopen("CONOUT$", "w", stream);
}

}  // namespace

void attach_parent_console() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  reopen_if_unconnected(stdout);
  reopen_if_unconnected(stderr);
}

}  // namespace quarv::engine

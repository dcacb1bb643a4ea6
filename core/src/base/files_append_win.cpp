// A log kept open on Windows: shared for reading, writing and deleting, so
// that a rotation or another writer never waits for it.
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "base/files.h"

namespace quarv::files {
namespace {

std::string system_reason() { return std::system_category().message(int(GetLastError())); }

}  // namespace

Result<AppendFile> AppendFile::open(const std::filesystem::path& p) {
  HANDLE file = CreateFileW(p.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failure(p, "cannot open", system_reason());
  return AppendFile(reinterpret_cast<std::intptr_t>(file), p);
}

Result<void> AppendFile::write(std::string_view data) {
  while (!data.empty()) {
    DWORD chunk = DWORD(std::min<std::size_t>(data.size(), 1u << 30)), written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data.data(), chunk, &written, nullptr) || written == 0)
      return failure(path_, "cannot write", system_reason());
    data.remove_prefix(written);
  }
  return {};
}

void AppendFile::close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace quarv::files

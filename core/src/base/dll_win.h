#pragma once
// Functions of the system's own DLLs, looked up as the program runs, for the
// Windows-only files. What only later Windows versions have is never
// imported by name: the loader refuses a program one of whose imports is
// missing before any of it runs, even for --help.
#include <windows.h>

namespace quarv::dll {

// `name` in the loaded module `module`, as a function of type F; nullptr
// where this Windows has none.
template <typename F>
F function(const wchar_t* module, const char* name) {
  HMODULE loaded = GetModuleHandleW(module);
  return loaded ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(loaded, name))) : nullptr;
}

}  // namespace quarv::dll

#include <windows.h>

#include "base/util.h"
#include "base/wide_win.h"

namespace quarv::util {
namespace {

// Windows 10 1607 and later have thread descriptions; looked up so that the
// program still starts where they are missing.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <typename F>
F kernel_function(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

}  // namespace

void name_thread(std::string_view name) {
  static const auto set = kernel_function<SetDescription>("SetThreadDescription");
  if (set) set(GetCurrentThread(), wide::from_utf8(name).c_str());
}

std::string thread_name() {
  static const auto get = kernel_function<GetDescription>("GetThreadDescription");
  PWSTR text = nullptr;
  if (!get || FAILED(get(GetCurrentThread(), &text)) || !text) return "";
  std::string name = wide::to_utf8(text);
  LocalFree(text);
  return name;
}

}  // namespace quarv::util

/*
 * Sets and reads the calling thread's description through functions looked up at run time, so that
 * systems lacking them still run: naming then does nothing and reading gives an empty name.
 */
#include <windows.h>

#include "base/dll_win.h"
#include "base/util.h"
#include "base/wide_win.h"

namespace quarv::util {
namespace {

// Windows 10 1607 and later have thread descriptions.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

}  // namespace

void name_thread(std::string_view name) {
  // The static makes the lookup happen once, on the first call.
  static const auto set = dll::function<SetDescription>(L"kernel32.dll", "SetThreadDescription");
  if (set) set(GetCurrentThread(), wide::from_utf8(name).c_str());
}

std::string thread_name() {
  static const auto get = dll::function<GetDescription>(L"kernel32.dll", "GetThreadDescription");
  PWSTR text = nullptr;
  if (!get || FAILED(get(GetCurrentThread(), &text)) || !text) return "";
  std::string name = wide::to_utf8(text);
  // The system allocated the text, so it is freed here once copied.
  LocalFree(text);
  return name;
}

}  // namespace quarv::util

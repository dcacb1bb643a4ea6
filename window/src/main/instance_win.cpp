// One window at a time on Windows: a named mutex, held until the process ends.
#include <windows.h>
#include <shobjidl.h>

#include "base/wide_win.h"
#include "main/window.h"

namespace quarv::main {

bool claim_single_instance() {
  // Never closed: Windows lets go of it when the process ends.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\QuarvWindow");
  return !(mutex && GetLastError() == ERROR_ALREADY_EXISTS);
}

void say_already_open() {
  std::wstring text = wide::from_utf8(ALREADY_OPEN);
  MessageBoxW(nullptr, text.c_str(), L"Quarv", MB_OK | MB_ICONINFORMATION);
}

void set_application_identity() { (void)SetCurrentProcessExplicitAppUserModelID(L"drevanik.Quarv"); }

}  // namespace quarv::main

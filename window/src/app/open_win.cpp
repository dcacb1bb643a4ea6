/*
 * Opens a UTF-8 text with its default program through the Windows shell; a failure goes
 * unreported.
 */
#include <windows.h>
#include <shellapi.h>

#include "app/app.h"
#include "base/wide_win.h"

namespace quarv::main {

void shell_open(std::string_view text) {
  std::wstring target = wide::from_utf8(text);
  (void)ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace quarv::main

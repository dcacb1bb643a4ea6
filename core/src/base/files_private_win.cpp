#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"

namespace quarv::files {
namespace fs = std::filesystem;
namespace {

Error os_error(const fs::path& p, std::string_view what) {
  return failure(p, what, fmt::format("Windows error {}", GetLastError()));
}

// "D:P(A;;FA;;;<user>)": a protected access list that gives the file to the
// current user alone, whatever the folder would hand down.
std::wstring user_only_sddl() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring sddl;
  if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    LPWSTR sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return sddl;
}

}  // namespace

Result<void> write_private(const fs::path& p, std::string_view data) {
  fs::path temp = p;
  temp.replace_extension("new");
  std::wstring sddl = user_only_sddl();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sddl.empty() ||
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return os_error(p, "cannot make a private file");
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  DeleteFileW(temp.c_str());
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) return os_error(temp, "cannot create");
  DWORD written = 0;
  bool ok = WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr) && written == data.size();
  ok = CloseHandle(file) && ok;
  if (!ok) {
    auto e = os_error(temp, "cannot write");
    DeleteFileW(temp.c_str());
    return e;
  }
  if (!MoveFileExW(temp.c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    auto e = os_error(p, "cannot replace");
    DeleteFileW(temp.c_str());
    return e;
  }
  return {};
}

}  // namespace quarv::files

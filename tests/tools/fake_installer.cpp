// A stand-in for the program's installer, for the end-to-end test of an
// update: given the silent switches a real installer gets
// ("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART", in any order, nothing else),
// it does what that installer does: copies the new Quarv.exe and its
// build.json into the program's folder, then starts that Quarv.exe,
// detached, in that folder, and ends.
//
// What to copy where is in a JSON file beside it with its own name and the
// extension "json": served as 43-DrevanikSetup.exe, the updater keeps it in
// the temporary folder under that name, so the test writes
// 43-DrevanikSetup.json there:
//   {"source": "folder with Quarv.exe and build.json of the new build",
//    "target": "the folder of the Quarv.exe being updated",
//    "start": true}
// "start" is optional (true); false stands for an installer that never
// starts the new program. Each run appends what it was given and did to the
// file with its own name and the extension "log" ("args: ...", "copied",
// "started" or "failed: ..."). Exit code 0 when all went well, 1 when a step
// failed, 2 without the silent switches.
#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "process/process.h"

namespace fs = std::filesystem;
using namespace quarv;

namespace {

// The new program, started as a user's double-click would: no window of the
// installer's own, nothing inherited but the environment.
Result<void> start_detached(const fs::path& program) {
#ifdef _WIN32
  std::wstring command = L"\"" + program.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, program.parent_path().c_str(), &si,
                      &pi))
    return fail("couldn't start it (Windows error " + std::to_string(GetLastError()) + ")");
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
#else
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, program.parent_path().c_str());
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  int error = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return fail(std::string("couldn't start it (") + std::strerror(error) + ")");
  return {};
#endif
}

Result<void> install(const fs::path& settings_file, const fs::path& log) {
  Result<std::string> text = files::read(settings_file);
  if (!text) return fail(text.error());
  Result<Json> settings = json::parse(*text);
  if (!settings || !settings->is_object()) return fail(files::utf8(settings_file.filename()) + ": not a JSON object");
  fs::path source = files::path(json::text_or(settings->value("source", Json())));
  fs::path target = files::path(json::text_or(settings->value("target", Json())));
  if (source.empty() || target.empty()) return fail("the settings name no source or target");
  for (const char* name : {"Quarv.exe", "build.json"}) {
    // MinGW's copy_file will not replace a file even when told to: the old
    // one goes first.
    std::error_code ec;
    fs::remove(target / name, ec);
    fs::copy_file(source / name, target / name, ec);
    if (ec) return fail(std::string("couldn't copy ") + name + ": " + ec.message());
  }
  (void)files::append(log, "copied\n");
  if (settings->value("start", Json(true)) == Json(false)) return {};
  if (auto started = start_detached(target / "Quarv.exe"); !started) return started;
  (void)files::append(log, "started\n");
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> self = main::program_path();
  if (!self) return 1;
  fs::path settings = fs::path(*self).replace_extension("json");
  fs::path log = fs::path(*self).replace_extension("log");

  std::vector<std::string> args(argv + 1, argv + argc);
  std::string line = "args:";
  for (const std::string& a : args) line += " " + a;
  (void)files::append(log, line + "\n");
  std::vector<std::string> sorted = args, silent = {"/NORESTART", "/SUPPRESSMSGBOXES", "/VERYSILENT"};
  std::sort(sorted.begin(), sorted.end());
  if (sorted != silent) {
    (void)files::append(log, "failed: not given the silent switches\n");
    return 2;
  }
  if (Result<void> done = install(settings, log); !done) {
    (void)files::append(log, "failed: " + done.error() + "\n");
    return 1;
  }
  return 0;
}

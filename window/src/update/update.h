#pragma once
// The Windows program's updater: the check for a newer build on the product
// website, the download of its installer, and the removal of the program file
// an update left behind. Manifest and installer come only from an https
// address (or plain http to this machine, for tests): the manifest carries
// the installer's digest, so whoever could change one could change both.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "engine/engine.h"
#include "process/process.h"

namespace quarv::main {

// What the check thread owns; releasing it releases both.
struct UpdateCheckJob {
  GuiSender channel;
  std::shared_ptr<GuiContext> gui;  // asked to repaint after each message
};

// What the download thread owns: also its copy of the manifest.
struct UpdateDownloadJob {
  GuiSender channel;
  Json manifest;
  std::shared_ptr<GuiContext> gui;
};

// The check's body: one UpdateAvailable with the manifest when the website's
// windows.json offers a higher build than this one; nothing in every other
// case (no build number, an address that is not https, any failure).
void update_check_thread_main(UpdateCheckJob job);

// The download's body: Progress messages while the installer comes (when
// its length was announced), then exactly one Downloaded with the path of
// the verified installer or one DownloadFailed with the reason. Only a file
// whose SHA-256 digest is the manifest's gets the installer's name.
void update_download_thread_main(UpdateDownloadJob job);

// Removes Quarv.old.exe beside the running program file; every error, a
// missing file included, is ignored.
void delete_old_exe();

// The installer's name when the manifest names none that is a plain file name.
inline constexpr std::string_view DEFAULT_INSTALLER = "DrevanikSetup.exe";
// The program file an update moves aside.
inline constexpr std::string_view OLD_EXE = "Quarv.old.exe";
// Why a download failed whose digest is not the manifest's, or that has none.
inline constexpr std::string_view DIGEST_DIFFERS = "the download came out different from the website's";
// Why a download was not even tried.
inline constexpr std::string_view NOT_HTTPS = "not downloaded: the website address is not https";
inline constexpr double CHECK_SECONDS = 15;
inline constexpr double DOWNLOAD_SECONDS = 300;

// What the threads work with: this process's, or a test's.
struct UpdatePlaces {
  std::string site;                 // the website's base address
  BuildInfo build;                  // the running build
  std::filesystem::path temp_dir;   // where the installer is downloaded
};
// QUARV_SITE, build.json and the system's temporary folder.
UpdatePlaces update_places();
// QUARV_SITE as it is set, with nothing trimmed (a "/" at its end gives
// "//" before the file), else the website's built-in address.
std::string update_site(const EnvLookup& env);

void check_for_update(const UpdateCheckJob& job, const UpdatePlaces& places);
void download_update(const UpdateDownloadJob& job, const UpdatePlaces& places);
void delete_old_exe_beside(const std::optional<std::filesystem::path>& program);

}  // namespace quarv::main

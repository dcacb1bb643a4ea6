// The update check, the installer's download and the old program file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <system_error>

#include <fmt/format.h>

#include "base/files.h"
#include "base/http.h"
#include "base/sha256.h"
#include "base/unicode.h"
#include "base/util.h"
#include "link/web.h"
#include "update/update.h"

namespace quarv::main {
namespace fs = std::filesystem;
namespace {

// Sends the message, then asks the window to draw it.
void tell(const GuiSender& channel, const std::shared_ptr<GuiContext>& gui, GuiMessage message) {
  (void)channel.send(std::move(message));  // a closed window drops it
  if (gui) gui->request_repaint();
}

// The manifest's value of that key; none when it has none or is no object.
const Json* field(const Json& manifest, const char* key) {
  if (!manifest.is_object()) return nullptr;
  auto it = manifest.find(key);
  return it == manifest.end() ? nullptr : &*it;
}

// A manifest read from text holds a whole number as unsigned; one built in
// the program may hold it as signed.
std::uint64_t offered_version(const Json& manifest) {
  const Json* version = field(manifest, "version");
  if (!version || !version->is_number_integer()) return 0;
  if (version->is_number_unsigned()) return version->get<std::uint64_t>();
  return std::uint64_t(std::max<std::int64_t>(version->get<std::int64_t>(), 0));
}

// The manifest's "file" only when it names a file in the folder it is put
// in: not empty, no folder part, no drive or stream (a colon), neither "."
// nor "..".
std::string installer_file(const Json& manifest) {
  const Json* file = field(manifest, "file");
  if (!file || !file->is_string()) return std::string(DEFAULT_INSTALLER);
  const std::string& name = file->get_ref<const std::string&>();
  bool plain = !name.empty() && name.find_first_of("/\\:") == name.npos && name != "." && name != "..";
  return plain ? name : std::string(DEFAULT_INSTALLER);
}

// A GET of the file under the website's base, with our User-Agent.
http::Request request(const UpdatePlaces& places, std::string_view file, double seconds) {
  http::Request r;
  r.url = fmt::format("{}/{}", places.site, file);
  r.headers = {{"User-Agent", fmt::format("Quarv ({}, {})", "windows", places.build.name)}};
  r.timeout = seconds;
  return r;
}

// The partial file that a download is written to as it comes, with the
// running digest of what was written and the progress told after each piece.
class PartialFile final : public http::Receiver {
 public:
  PartialFile(fs::path path, std::function<void(float)> progress)
      : path_(std::move(path)), progress_(std::move(progress)) {}

  Result<void> begin(std::optional<std::uint64_t> length) override {
    total_ = length.value_or(0);
    errno = 0;
    out_.open(path_, std::ios::binary | std::ios::trunc);
    if (!out_) return files::failure(path_, "cannot create", reason());
    return {};
  }

  Result<void> piece(std::span<const std::uint8_t> bytes) override {
    errno = 0;
    out_.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out_) return files::failure(path_, "cannot write", reason());
    digest_.update(bytes);
    received_ += bytes.size();
    // It can pass 1 when the server sends more than it announced.
    if (total_ != 0) progress_(float(received_) / float(total_));
    return {};
  }

  // Closes the file: the digest of its bytes, as lower-case hexadecimal.
  Result<std::string> finish() {
    errno = 0;
    out_.close();
    if (!out_) return files::failure(path_, "cannot write", reason());
    return digest_.finish();
  }

 private:
  static std::string reason() { return errno ? std::strerror(errno) : "write error"; }

  fs::path path_;
  std::function<void(float)> progress_;
  std::ofstream out_;
  sha256::Digest digest_;
  std::uint64_t total_ = 0, received_ = 0;
};

// The download up to the verified installer in its place; the reason when
// it did not get there.
Result<fs::path> fetch_installer(const UpdateDownloadJob& job, const UpdatePlaces& places) {
  if (!web::https_or_loopback(places.site)) return fail(std::string(NOT_HTTPS));
  if (places.temp_dir.empty()) return fail("not downloaded: the system has no temporary folder");
  std::string file = installer_file(job.manifest);
  fs::path installer = places.temp_dir / files::path(fmt::format("{}-{}", offered_version(job.manifest), file));
  fs::path partial = fs::path(installer).replace_extension("part");

  PartialFile into(partial, [&](float fraction) { tell(job.channel, job.gui, gui::Progress{fraction}); });
  Result<http::Response> answer = http::default_client().stream(request(places, file, DOWNLOAD_SECONDS), into);
  if (!answer) return fail(answer.error());
  Result<std::string> digest = into.finish();
  if (!digest) return fail(digest.error());
  // Exactly the manifest's text: an upper-case digest never matches.
  const Json* wanted = field(job.manifest, "sha256");
  if (!wanted || !wanted->is_string() || wanted->get_ref<const std::string&>() != *digest)
    return fail(std::string(DIGEST_DIFFERS));
  std::error_code ec;
  fs::rename(partial, installer, ec);
  if (ec) return files::failure(installer, "cannot replace", ec.message());
  return installer;
}

}  // namespace

std::string update_site(const EnvLookup& env) { return env("QUARV_SITE").value_or(std::string(web::DEFAULT_SITE)); }

UpdatePlaces update_places() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  return {update_site(util::env_text), build_info(), ec ? fs::path() : temp};
}

void check_for_update(const UpdateCheckJob& job, const UpdatePlaces& places) {
  if (places.build.version == 0 || !web::https_or_loopback(places.site)) return;
  Result<http::Response> answer = http::default_client().send(request(places, "windows.json", CHECK_SECONDS));
  if (!answer || !http::success(answer->status)) return;
  std::string text = answer->text();
  if (!unicode::is_valid(text)) return;
  Result<Json> manifest = json::parse(text);
  if (!manifest || !manifest->is_object()) return;
  if (offered_version(*manifest) > places.build.version)
    tell(job.channel, job.gui, gui::UpdateAvailable{std::move(*manifest)});
}

void download_update(const UpdateDownloadJob& job, const UpdatePlaces& places) {
  Result<fs::path> installer = fetch_installer(job, places);
  if (installer)
    tell(job.channel, job.gui, gui::Downloaded{std::move(*installer)});
  else
    tell(job.channel, job.gui, gui::DownloadFailed{installer.error()});
}

void update_check_thread_main(UpdateCheckJob job) { check_for_update(job, update_places()); }
void update_download_thread_main(UpdateDownloadJob job) { download_update(job, update_places()); }

void delete_old_exe_beside(const std::optional<fs::path>& program) {
  if (!program) return;
  std::error_code ignored;
  fs::remove(program->parent_path() / OLD_EXE, ignored);
}

void delete_old_exe() { delete_old_exe_beside(program_path()); }

}  // namespace quarv::main

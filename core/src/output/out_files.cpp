// Time-stamped picture files in the data folder.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/files.h"
#include "base/util.h"
#include "output/out.h"

namespace quarv::out {
namespace fs = std::filesystem;
namespace {

// Diagnostic pictures are kept to the newest ones; finds are never pruned.
constexpr std::string_view PRUNED_FOLDER = "debug";
constexpr std::size_t KEPT_PICTURES = 30;

// Deletes the first entries by name (the oldest, their names starting with the
// time) until KEPT_PICTURES remain. Whatever cannot be listed or deleted stays.
void prune(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::pair<std::string, fs::path>> entries;  // name, path
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // An entry whose name has no UTF-8 form (Windows allows lone surrogates)
    // is skipped, and the listing goes on.
    try {
      entries.emplace_back(files::utf8(it->path().filename()), it->path());
    } catch (const std::exception&) {
    }
  }
  if (entries.size() <= KEPT_PICTURES) return;
  std::sort(entries.begin(), entries.end());
  for (std::size_t i = 0; i + KEPT_PICTURES < entries.size(); ++i) fs::remove(entries[i].second, ec);
}

// The picture's file in the folder: the time, the name and ".png", with
// "-2", "-3" and so on before ".png" while that is taken, so that a second
// picture of the name within the second keeps the first.
fs::path free_path(const fs::path& dir, std::string_view name) {
  std::string stem = util::local_time_text("%Y%m%d-%H%M%S-") + std::string(name);
  fs::path p = dir / files::path(stem + ".png");
  std::error_code ec;
  for (int n = 2; fs::exists(p, ec); ++n) p = dir / files::path(fmt::format("{}-{}.png", stem, n));
  return p;
}

}  // namespace

std::string SavedPicture::where() const { return *this ? path : fmt::format("not saved ({})", reason); }

SavedPicture save_file(const fs::path& data_dir, std::span<const std::uint8_t> bytes, std::string_view folder,
                       std::string_view name) {
  // No picture (an encoder that failed) makes no file: an empty one would
  // stand in the folder as if it were the picture.
  if (bytes.empty()) return {"", "there is no picture to save"};
  fs::path dir = data_dir / files::path(folder);
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  fs::path p = free_path(dir, name);
  Result<void> written =
      files::write_replacing(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (folder == PRUNED_FOLDER) prune(dir);
  return {files::utf8(p), written ? "" : std::string(files::reason(written.error()))};
}

}  // namespace quarv::out

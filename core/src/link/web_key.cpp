// The device key file.
#include "base/base64.h"
#include "base/files.h"
#include "base/unicode.h"
#include "base/util.h"
#include "link/web.h"

namespace quarv::web {
namespace {

constexpr std::size_t KEY_MIN_BYTES = 40;
constexpr std::size_t KEY_RANDOM_BYTES = 32;

}  // namespace

Result<std::string> load_or_create_device_key(const std::filesystem::path& file,
                                              const std::function<util::RandomBytes(std::size_t)>& random) {
  // Only a file that is missing or holds no key makes a new one: a key that
  // cannot be read now (no access, a lock) is the device's pairing all the
  // same, and a new key would lose it.
  std::error_code ec;
  if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found) {
    Result<std::string> text = files::read(file);
    if (!text) return fail(text.error() + "; the website link and log are off");
    std::string_view key = unicode::is_valid(*text) ? unicode::trim(*text) : std::string_view();
    if (key.size() >= KEY_MIN_BYTES) return std::string(key);
  }
  // The key is a bearer secret: bytes made from the clock would be guessable.
  util::RandomBytes bytes = random(KEY_RANDOM_BYTES);
  if (!bytes.from_system || bytes.bytes.size() != KEY_RANDOM_BYTES)
    return fail("no secure random source to make a website key: the website link and log are off");
  std::string key = base64::encode_url(bytes.bytes);
  (void)files::write_private(file, key);
  return key;
}

}  // namespace quarv::web

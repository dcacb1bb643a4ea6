#pragma once
// The product website: its address and this device's key.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/util.h"

namespace quarv::web {

// Our website, used unless QUARV_SITE names another.
constexpr std::string_view DEFAULT_SITE = "https://quarv.app";

// QUARV_SITE when it is set (and valid text), else DEFAULT_SITE; trailing "/"
// removed.
std::string site_base();

// Whether an address is https, or plain http to this machine (127.0.0.0/8,
// ::1, localhost): the only addresses that secrets (the device key, a
// webhook's token) go to and that the program takes code from, since nobody
// on the way can read or change what they send. Tests serve on this machine.
bool https_or_loopback(std::string_view url);

// Whether requests to this address may carry the device key
// (https_or_loopback). The first refusal of the process says so on standard
// error.
bool bearer_allowed(std::string_view base);

// The device key kept in the file (normally "website.key" of the data folder):
// its trimmed text when that is at least 40 bytes, else a new key of 32 random
// bytes in unpadded URL-safe Base64, written to the file readable by the user
// alone (a failed write is ignored). The key is a secret: it is never printed
// or logged. A new key is made only for a missing file or one without a key
// (too short, not text); a file that cannot be read is an error, as is a
// system without a random source to make a key.
// Tests pass their own random source.
Result<std::string> load_or_create_device_key(
    const std::filesystem::path& file,
    const std::function<util::RandomBytes(std::size_t)>& random = util::random_bytes);

}  // namespace quarv::web

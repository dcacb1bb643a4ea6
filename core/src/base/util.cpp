/*
 * Gathers small helpers for random bytes, hexadecimal text, detached threads, JSON loading, time
 * and title case. Random bytes come from system_random(), with the wall clock as fallback.
 * now_seconds() and sleep_seconds() go through the current run clock, whereas unix_millis() and
 * local_time_text() read the wall clock.
 */
#include "base/util.h"

#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>

#include <fmt/chrono.h>

#include "base/clock.h"
#include "base/fault.h"
#include "base/files.h"
#include "base/unicode.h"

namespace quarv::util {

std::vector<std::uint8_t> clock_bytes(std::size_t n, unsigned __int128 nanos) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The modulus keeps the shift at 120 or less, within the 128-bit count.
    auto byte = std::uint8_t(nanos >> (8 * (i % 16)));
    // The XOR keeps repeats of the count from looking alike: byte 16 reuses clock byte 0 but is
    // XORed with 0x70, the low byte of 151 * 16.
    out[i] = byte ^ std::uint8_t(151 * i);
  }
  return out;
}

RandomBytes random_bytes(std::size_t n) {
  RandomBytes r{std::vector<std::uint8_t>(n), true};
  if (n == 0 || system_random(r.bytes.data(), n)) return r;
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // Replaces the whole buffer, including anything the system filled before failing. A clock before
  // 1970 counts as 0, since a negative count would convert to a huge unsigned one.
  r.bytes = clock_bytes(n, ns < 0 ? 0 : static_cast<unsigned __int128>(ns));
  r.from_system = false;
  return r;
}

std::string random_hex(std::size_t n) { return hex(random_bytes(n).bytes); }

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

void start_thread(std::string_view what, std::function<void()> body, std::string_view name) {
  try {
    // The thread may outlive this call, so it owns its body and a copy of the name; a view could
    // dangle.
    std::thread([body = std::move(body), name = std::string(name)] {
      if (!name.empty()) name_thread(name);
      body();
    }).detach();
  } catch (const std::system_error& e) {
    fault(fmt::format("couldn't start {}: {}", what, e.what()));
  }
}

Json load_json_object(const std::filesystem::path& p) {
  auto data = files::read(p);
  if (!data || !unicode::is_valid(*data)) return Json::object();
  auto parsed = json::parse(*data);
  if (!parsed || !parsed->is_object()) return Json::object();
  return std::move(parsed).value();
}

double now_seconds() { return clock::current().elapsed() + 1'000'000.0; }

void sleep_seconds(double seconds) { clock::current().sleep(seconds); }

std::uint64_t unix_millis() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : std::uint64_t(ms);
}

std::string local_time_text(const char* pattern) {
  std::tm local = fmt::localtime(std::time(nullptr));
  char buffer[128];
  std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
  // strftime answers 0 when the text doesn't fit the buffer, which gives an empty string.
  return std::string(buffer, n);
}

std::string title_case(std::string_view text) {
  std::string out;
  bool in_word = false;
  std::size_t pos = 0;
  char32_t c;
  while (unicode::next(text, pos, c)) {
    // Anything not alphabetic ends the word, digits included, so "ab1cd" becomes "Ab1Cd".
    if (unicode::is_alphabetic(c)) {
      if (in_word)
        unicode::append_lower(out, c);
      else
        unicode::append_upper(out, c);
      in_word = true;
    } else {
      unicode::append(out, c);
      in_word = false;
    }
  }
  return out;
}

}  // namespace quarv::util

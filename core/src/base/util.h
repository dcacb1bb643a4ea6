#pragma once
// Small utilities shared by many modules.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace quarv::util {

struct RandomBytes {
  std::vector<std::uint8_t> bytes;
  // False when the system gave no bytes and they were made from the clock:
  // good enough for run ids and boundaries, never for a secret.
  bool from_system = true;
};

RandomBytes random_bytes(std::size_t n);
// n random bytes as 2n lower-case hexadecimal digits.
std::string random_hex(std::size_t n);
// Bytes as lower-case hexadecimal digits, two a byte.
std::string hex(std::span<const std::uint8_t> bytes);

// The bytes made from the wall clock when the system has no random source:
// byte i is byte (i mod 16) of the nanosecond count, lowest first, XOR 151 * i.
std::vector<std::uint8_t> clock_bytes(std::size_t n, unsigned __int128 nanos);

// The file's JSON object; anything else (missing, unreadable, not UTF-8, bad
// syntax, not an object) reads as an empty object.
Json load_json_object(const std::filesystem::path& p);

// Seconds on the run's clock, plus 1,000,000 so that a remembered time of 0
// always reads as long past.
double now_seconds();
// Sleeps on the run's clock.
void sleep_seconds(double seconds);

// Milliseconds since 1970-01-01 00:00 UTC by the wall clock; 0 before 1970.
std::uint64_t unix_millis();
// The local date and time in a strftime pattern ("%Y%m%d-%H%M%S-").
std::string local_time_text(const char* pattern);

// An environment variable as UTF-8 text; none when it is unset or its value is
// not valid text.
std::optional<std::string> env_text(const char* name);

// Upper-cases the first letter of every run of letters, lower-cases the rest.
std::string title_case(std::string_view text);

// Starts a thread that nobody joins, with the name given when there is one.
// A thread that cannot be started is a fault: "couldn't start {what}: {reason}".
void start_thread(std::string_view what, std::function<void()> body, std::string_view name = "");

// Names the calling thread where debuggers and the system's thread lists show
// it (Linux keeps the first 15 bytes).
void name_thread(std::string_view name);
// The calling thread's name as the system keeps it; empty when it has none.
std::string thread_name();

// Fills `out` from the system's random source; false when it has none.
bool system_random(std::uint8_t* out, std::size_t n);

}  // namespace quarv::util

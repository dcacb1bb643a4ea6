#pragma once
// SHA-256 (FIPS 180-4), fed in pieces: the platform's own implementation
// (OpenSSL's libcrypto on Linux, BCrypt on Windows) behind one small type.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"

namespace quarv::sha256 {

class Digest {
 public:
  Digest();
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  // Adds the next bytes.
  void update(std::span<const std::uint8_t> bytes);
  // The digest of every byte added, as 64 lower-case hexadecimal characters;
  // the digest is spent after it. An error only when the system's library
  // failed (it cannot start, or is out of memory).
  Result<std::string> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quarv::sha256

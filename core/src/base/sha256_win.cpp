// SHA-256 on BCrypt. The algorithm's provider is opened once for the
// process: opening it is the costly step, and a provider serves any number
// of hashes on any threads.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <string>

#include "base/sha256.h"
#include "base/util.h"

namespace quarv::sha256 {
namespace {

bool good(NTSTATUS status) { return status >= 0; }
// ntstatus.h's values, which clash with windows.h's own definitions.
constexpr NTSTATUS UNSUCCESSFUL = NTSTATUS(0xC0000001L);
constexpr NTSTATUS INVALID_HANDLE = NTSTATUS(0xC0000008L);

BCRYPT_ALG_HANDLE provider() {
  static BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    return good(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ? h : nullptr;
  }();
  return algorithm;
}

}  // namespace

// A failed step is remembered and reported once, by finish(), with its status.
struct Digest::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = provider() ? BCryptCreateHash(provider(), &hash, nullptr, 0, nullptr, 0, 0) : UNSUCCESSFUL;

  ~State() {
    if (hash) BCryptDestroyHash(hash);
  }
};

Digest::Digest() : state_(std::make_unique<State>()) {}
Digest::~Digest() = default;

void Digest::update(std::span<const std::uint8_t> bytes) {
  // BCrypt counts in ULONG: a larger span goes in several steps.
  while (good(state_->status) && !bytes.empty()) {
    ULONG n = ULONG(std::min<std::size_t>(bytes.size(), 0x40000000));
    state_->status = BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), n, 0);
    bytes = bytes.subspan(n);
  }
}

Result<std::string> Digest::finish() {
  std::uint8_t out[32];
  if (good(state_->status)) state_->status = BCryptFinishHash(state_->hash, out, sizeof out, 0);
  if (!good(state_->status))
    return fail("couldn't compute the SHA-256 digest: BCrypt failed (status " +
                std::to_string(std::uint32_t(state_->status)) + ")");
  state_->status = INVALID_HANDLE;  // spent: the handle takes no more
  return util::hex(out);
}

}  // namespace quarv::sha256

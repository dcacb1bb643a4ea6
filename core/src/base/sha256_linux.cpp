// SHA-256 on OpenSSL's libcrypto.
#include <openssl/evp.h>

#include "base/sha256.h"
#include "base/util.h"

namespace quarv::sha256 {

// A failed step is remembered and reported once, by finish().
struct Digest::State {
  // The context is created here and released by the destructor; null means libcrypto had no memory
  // for it.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Must stay below ctx, since members initialise in declaration order and this one reads it.
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;

  ~State() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest() : state_(std::make_unique<State>()) {}
Digest::~Digest() = default;

void Digest::update(std::span<const std::uint8_t> bytes) {
  // After a failure later pieces are ignored until finish() reports it.
  if (state_->ok && !bytes.empty()) state_->ok = EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) == 1;
}

Result<std::string> Digest::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->ctx, out, &size) != 1 || size != 32) {
    state_->ok = false;
    return fail("couldn't compute the SHA-256 digest: libcrypto failed");
  }
  // A second finish() therefore fails instead of finalising the context again.
  state_->ok = false;  // spent
  return util::hex({out, size});
}

}  // namespace quarv::sha256

#include "http.h"

namespace quarv::http {
namespace {

// Stands in until the WinHTTP client is written: every request fails, saying
// why, and the program links as it will with the real one.
class MissingClient final : public Client {
 public:
  Result<Response> send(const Request&) override { return fail("this Windows build has no HTTP client yet"); }
};

}  // namespace

Client& default_client() {
  static MissingClient client;
  return client;
}

}  // namespace quarv::http

// JSON and Base64: what parses writes back to text that parses to the same
// value; what Base64 encodes decodes to the same bytes, and a text the strict
// reader takes encodes back to itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/json.h"

using namespace quarv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (Result<Json> parsed = json::parse(text)) {
    for (const std::string& written : {json::compact(*parsed), json::pretty(*parsed)}) {
      Result<Json> again = json::parse(written);
      if (!again || !json::equal(*again, *parsed)) std::abort();
    }
  }

  std::span<const std::uint8_t> bytes(data, size);
  struct Alphabet {
    std::string (*encode)(std::span<const std::uint8_t>);
    Result<std::vector<std::uint8_t>> (*decode)(std::string_view);
  };
  for (auto [encode, decode] : {Alphabet{base64::encode, base64::decode}, Alphabet{base64::encode_url, base64::decode_url}}) {
    auto back = decode(encode(bytes));
    if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) std::abort();
    if (auto read = decode(text); read && encode(*read) != text) std::abort();
  }
  return 0;
}

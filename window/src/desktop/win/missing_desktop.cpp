// Stands in for the Windows desktop layer until it is written, so that the
// program and the tests link: asking for the desktop fails, saying why, and
// no key is ever down. The layer's own files replace this one.
#include <stdexcept>

#include "desktop/platform.h"

namespace quarv::desktop {
namespace {

class NoKeys final : public KeyReader {
 public:
  KeySample read() override { return {}; }
};

}  // namespace

std::shared_ptr<Desktop> make_platform_desktop(std::shared_ptr<KeyState>) {
  throw std::runtime_error("this Windows build has no desktop layer yet");
}

std::unique_ptr<KeyReader> make_key_reader() { return std::make_unique<NoKeys>(); }

}  // namespace quarv::desktop

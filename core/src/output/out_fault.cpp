// The run's link in the chain of fault hooks.
#include <fmt/format.h>

#include "base/unicode.h"
#include "output/out.h"

namespace quarv::out {

void panic_hook(const std::weak_ptr<Out>& out, const FaultHook& previous, const FaultInfo& info) {
  if (std::shared_ptr<Out> o = out.lock()) {
    // Cut before formatting, so that a long message leaves room for the file and line within the
    // entry's TEXT_CAP.
    std::string_view message = unicode::take_chars(info.message, Out::CRASH_CAP);
    o->note(fmt::format("crashed: {} at {}:{}", message, info.file, info.line));
  }
  if (previous) previous(info);
}

void install_panic_hook(std::weak_ptr<Out> out) {
  // The old hook is taken before the new one is set; the weak pointer keeps the hook from
  // prolonging the log's life.
  set_fault_hook([out = std::move(out), previous = take_fault_hook()](const FaultInfo& info) {
    panic_hook(out, previous, info);
  });
}

}  // namespace quarv::out

#pragma once
// The program's one fault path. A fault is a bug or a state the program cannot
// go on from: it runs the process's fault hook on the failing thread and ends
// the process. Uncaught exceptions (std::terminate) take the same path.
#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace quarv {

struct FaultInfo {
  std::string message;  // empty when the fault carried no text
  std::string file;     // "<unknown>" when nobody knows where it happened
  std::uint32_t line = 0;

  // "{message} at {file}:{line}"
  std::string describe() const;
};

using FaultHook = std::function<void(const FaultInfo&)>;

[[noreturn]] void fault(std::string_view message,
                        std::source_location where = std::source_location::current());

// The hook in place: the one set last, or the default, which writes
// "quarv: fault: {}" with the description to standard error. Taking it puts
// the default back. Hooks that wrap another call it when they are done.
FaultHook take_fault_hook();
// Also routes std::terminate into the fault path (from the first call on).
void set_fault_hook(FaultHook hook);
void default_fault_hook(const FaultInfo& info);

// True on a thread while it runs the fault hooks: code that a hook reaches must
// not wait for a lock the failing thread may hold.
bool in_fault();

}  // namespace quarv

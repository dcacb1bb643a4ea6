#pragma once
// The program's one fault path. A fault is a bug or a state the program cannot
// go on from: it runs the process's fault hook on the failing thread and ends
// the process. Uncaught exceptions (std::terminate) take the same path.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace quarv {

// Where a fault was raised. clang before 15 with libstdc++ has no
// std::source_location; its builtins give the same two facts.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          std::uint_least32_t line = __builtin_LINE(),
                                          std::uint_least32_t column = __builtin_COLUMN()) noexcept {
    SourceLocation where;
    where.file_ = file;
    where.line_ = line;
    where.column_ = column;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr std::uint_least32_t column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
  std::uint_least32_t column_ = 0;
};
#endif

struct FaultInfo {
  std::string message;  // empty when the fault carried no text
  std::string file;     // "<unknown>" when nobody knows where it happened
  std::uint32_t line = 0;
  std::uint32_t column = 0;  // 0 when not known

  // "{message} at {file}:{line}"
  std::string describe() const;
  // "{file}:{line}:{column}: {message}", as compilers place their messages.
  std::string located() const;
};

using FaultHook = std::function<void(const FaultInfo&)>;

[[noreturn]] void fault(std::string_view message,
                        SourceLocation where = SourceLocation::current());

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

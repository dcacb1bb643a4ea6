#include "base/fault.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace quarv {
namespace {

// Read by the failing thread without a lock, so a fault can never wait on it.
std::atomic<std::shared_ptr<const FaultHook>> current_hook;
thread_local bool faulting = false;

[[noreturn]] void run_hooks(const FaultInfo& info) {
  // A fault inside a hook ends the process at once.
  if (faulting) std::abort();
  faulting = true;
  std::shared_ptr<const FaultHook> hook = current_hook.load();
  if (hook && *hook)
    (*hook)(info);
  else
    default_fault_hook(info);
  std::abort();
}

[[noreturn]] void on_terminate() {
  FaultInfo info{"", "<unknown>", 0};
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      info.message = x.what();
    } catch (...) {
    }
  }
  run_hooks(info);
}

}  // namespace

std::string FaultInfo::describe() const { return fmt::format("{} at {}:{}", message, file, line); }

std::string FaultInfo::located() const { return fmt::format("{}:{}:{}: {}", file, line, column, message); }

void fault(std::string_view message, SourceLocation where) {
  run_hooks(FaultInfo{std::string(message), where.file_name(), where.line(), where.column()});
}

void default_fault_hook(const FaultInfo& info) {
  std::string text = fmt::format("quarv: fault: {}\n", info.describe());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

FaultHook take_fault_hook() {
  std::shared_ptr<const FaultHook> hook = current_hook.exchange(nullptr);
  if (hook && *hook) return *hook;
  return default_fault_hook;
}

void set_fault_hook(FaultHook hook) {
  static std::once_flag terminate_installed;
  std::call_once(terminate_installed, [] { std::set_terminate(on_terminate); });
  current_hook.store(std::make_shared<const FaultHook>(std::move(hook)));
}

bool in_fault() { return faulting; }

}  // namespace quarv

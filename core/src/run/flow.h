#pragma once
// What cuts a wait or an action of the run short, and the one way every wait,
// look and click hands it up: an operation answers `OrFlow<T>` (its value or
// a Flow; `OrFlow<void>` is carry on or a Flow), and a caller passes a Flow
// up in one line with FLOW_TRY:
//
//   FLOW_TRY(ctx.sleep(0.5));                    // carry on, or return the Flow
//   Frame seen = FLOW_TRY(menu::open(ctx));      // the value, or return the Flow
//
// FLOW_TRY works in any function whose result can be made from a Flow.
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quarv {

enum class Flow : std::uint8_t { Stopped, Paused, BattleOver, FailSafe };

// "Stopped", "Paused", "BattleOver", "FailSafe".
constexpr std::string_view flow_text(Flow flow) {
  switch (flow) {
    case Flow::Stopped: return "Stopped";
    case Flow::Paused: return "Paused";
    case Flow::BattleOver: return "BattleOver";
    case Flow::FailSafe: return "FailSafe";
  }
  return "?";
}

template <class T = void>
class [[nodiscard]] OrFlow {
 public:
  OrFlow(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  OrFlow(Flow flow) : v_(std::in_place_index<1>, flow) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  Flow flow() const { return std::get<1>(v_); }
  // The Flow, or none on carry on.
  std::optional<Flow> cut() const { return ok() ? std::nullopt : std::optional<Flow>(flow()); }

  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }

  bool operator==(const OrFlow&) const = default;

 private:
  std::variant<T, Flow> v_;
};

template <>
class [[nodiscard]] OrFlow<void> {
 public:
  OrFlow() = default;
  OrFlow(Flow flow) : flow_(flow) {}
  OrFlow(std::optional<Flow> cut) : flow_(cut) {}

  bool ok() const { return !flow_; }
  explicit operator bool() const { return ok(); }
  Flow flow() const { return *flow_; }
  std::optional<Flow> cut() const { return flow_; }

  bool operator==(const OrFlow&) const = default;

 private:
  std::optional<Flow> flow_;
};

// Carry on (`return {};`) or a Flow.
using Carry = OrFlow<void>;

namespace flow_detail {
template <class T>
T take(OrFlow<T>&& r) {
  return std::move(*r);
}
inline void take(OrFlow<void>&&) {}
}  // namespace flow_detail

}  // namespace quarv

// The value of `expr` (an OrFlow), or return its Flow from the enclosing function.
#define FLOW_TRY(expr)                                                      \
  ({                                                                        \
    auto quarv_flow_result_ = (expr);                                       \
    if (!quarv_flow_result_.ok()) return quarv_flow_result_.flow();         \
    ::quarv::flow_detail::take(std::move(quarv_flow_result_));              \
  })

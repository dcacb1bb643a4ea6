#pragma once
// Which graphics adapter the Direct3D renderer draws with.
#include <cstddef>
#include <span>

#include "base/result.h"

namespace quarv::main {

// By preference: a GPU of its own first, the CPU's software renderer last.
enum class AdapterKind { Discrete, Integrated, Virtual, Other, Cpu };

struct Adapter {
  AdapterKind kind = AdapterKind::Other;
  bool presents = false;  // it can draw into the window's surface
};

// With a surface, among the adapters that can draw into it, else among all:
// the most preferred kind, the first of that kind on a tie. Its index, or
// "none of the {} graphics adapters can draw it" with the number given.
Result<std::size_t> pick_adapter(std::span<const Adapter> adapters, bool surface);

}  // namespace quarv::main

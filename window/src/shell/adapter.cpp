#include "shell/adapter.h"

#include <optional>

#include <fmt/format.h>

namespace quarv::main {

Result<std::size_t> pick_adapter(std::span<const Adapter> adapters, bool surface) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    if (surface && !adapters[i].presents) continue;
    if (!best || adapters[i].kind < adapters[*best].kind) best = i;
  }
  if (!best) return fail(fmt::format("none of the {} graphics adapters can draw it", adapters.size()));
  return *best;
}

}  // namespace quarv::main

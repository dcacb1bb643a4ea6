// What a catch keeps in the run context from one turn to the next.
#include <fmt/format.h>

#include "output/say.h"
#include "run/run_context.h"
#include "run/shared_state.h"

namespace quarv {

void RunContext::mark_out_of_pp(std::string_view name, std::string_view what) {
  if (!out_of_pp.empty()) return;
  out_of_pp = name.empty() ? shared->config.catch_text("sleep_with") : std::string(name);
  shared->say->say(fmt::format("  {} is out of PP: balls for the rest of this battle", what));
}

}  // namespace quarv

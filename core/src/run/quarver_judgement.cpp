// Judging an accepted encounter and handing it to its action.
#include "run/pass.h"
#include "run/shared_state.h"

namespace quarv::quarver {

// For now every encounter is only recorded as seen.
Carry handle_encounter(RunContext& ctx, LoopKept& kept, BoxReading reading) {
  kept.previous_encounter = reading.encounter;
  ctx.shared->record_encounter(reading.encounter, "seen");
  return {};
}

}  // namespace quarv::quarver

// The work of the run between encounters.
#include "run/pass.h"

namespace quarv::quarver {

// For now the loop only looks again a moment later.
Carry between_encounters(RunContext& ctx, LoopKept& kept, const Look&) {
  kept.previous_encounter.reset();
  return ctx.sleep(0.2);
}

}  // namespace quarv::quarver

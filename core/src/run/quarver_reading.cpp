// Reading the encounter of a battle on screen.
#include "run/pass.h"

namespace quarv::quarver {

// For now one reading of the box is trusted as it stands.
OrFlow<std::optional<BoxReading>> read_encounter(RunContext& ctx, LoopKept&, const Look& look) {
  if (!look.layout) return std::optional<BoxReading>();
  Encounter seen = vision::read_enemy_box(ctx, look.frame, *look.layout);
  return std::optional<BoxReading>(BoxReading{seen, look.frame, *look.layout, {seen}});
}

}  // namespace quarv::quarver

/*
 * Tells whether an environment variable exists, without looking at its text.
 */
#include "engine/engine.h"

#include "base/util.h"

namespace quarv::engine {

bool timings_asked() { return util::env_text("QUARV_TIMES").has_value(); }

}  // namespace quarv::engine

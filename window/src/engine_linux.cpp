#include "engine.h"

namespace quarv::engine {

// A Linux program started from a terminal writes to it already.
void attach_parent_console() {}

}  // namespace quarv::engine

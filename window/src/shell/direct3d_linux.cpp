#include "shell/shell.h"

namespace quarv::shell {

const bool HAS_DIRECT3D = false;

Result<void> run_direct3d(const WindowOptions&, const Creator&) { return fail("there is no Direct3D on Linux"); }

}  // namespace quarv::shell

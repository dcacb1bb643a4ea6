#pragma once
// The images the screen reading hands the recogniser, for the tests and
// benchmarks of a recogniser's own work on them.
#include <vector>

#include "base/frame.h"
#include "support/scene_painter.h"

namespace quarv::test {

// Every image one reading of the enemy box on `scene` gives the recogniser,
// in order, the scene's text answering each.
std::vector<Frame> enemy_box_images(const Painted& scene);

}  // namespace quarv::test

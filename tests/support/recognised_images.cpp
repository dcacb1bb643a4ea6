/*
 * Reads the enemy box on a fake desktop that keeps a copy of each image to recognise and passes it
 * to a second desktop for the answer.
 */
#include "support/recognised_images.h"

#include <memory>

#include "run/run_context.h"
#include "support/fake_desktop.h"
#include "vision/vision.h"

namespace quarv::test {

std::vector<Frame> enemy_box_images(const Painted& scene) {
  auto desktop = std::make_shared<FakeDesktop>();
  desktop->show(scene);
  auto reader = std::make_shared<FakeDesktop>();
  reader->show(scene);
  std::vector<Frame> images;
  // Captures by reference: `images` and `reader` must outlive the reading.
  desktop->answer_ocr([&](const Frame& image) {
    images.push_back(image);
    return reader->ocr(image);
  });
  RunContext ctx;
  ctx.desktop = desktop;
  vision::read_enemy_box(ctx, scene.frame, scene.layout);
  return images;
}

}  // namespace quarv::test

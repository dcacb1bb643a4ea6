// The battle screenshots the website shows.
#include <algorithm>
#include <cmath>

#include "image/picture.h"
#include "image/px.h"
#include "run/shared_state.h"

namespace quarv {
namespace {

// The battle around the enemy's box: 1233 units left of the Mute button to
// 217 right of it, 13 above it to 1067 below.
constexpr RefRect BATTLE_AREA{300, 140, 1750, 1220};
constexpr double SHOT_BOX = 960;
constexpr int SHOT_QUALITY = 70;

// The picture shrunk to fit the box, in proportion; a smaller one as it is.
Frame fit_in_box(Frame picture) {
  if (picture.width <= SHOT_BOX && picture.height <= SHOT_BOX) return picture;
  double factor = std::min(SHOT_BOX / picture.width, SHOT_BOX / picture.height);
  auto side = [factor](std::uint32_t n) { return std::max<std::uint32_t>(1, std::uint32_t(std::lround(n * factor))); };
  return picture::resize_lanczos3(picture, side(picture.width), side(picture.height));
}

}  // namespace

void SharedState::send_battle_shot(const Frame& frame, const Layout& layout) {
  std::shared_ptr<Site> site = current_site();
  if (!site) return;
  Frame area = px::crop(frame, layout.placed_rect(BATTLE_AREA));
  if (area.empty()) return;
  std::vector<std::uint8_t> jpeg = picture::encode_jpeg(fit_in_box(std::move(area)), SHOT_QUALITY);
  if (!jpeg.empty()) site->push_shot(std::move(jpeg));
}

}  // namespace quarv

// Telling the user about a battle: the enemy's picture, the post of a find,
// the trouble report and the website log's line of box readings.
#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "image/picture.h"
#include "image/px.h"
#include "link/webhook.h"
#include "output/out.h"
#include "output/say.h"
#include "rules/rules.h"
#include "run/quarver.h"
#include "run/run_context.h"
#include "run/shared_state.h"

namespace quarv {
namespace {

constexpr RefRect ENEMY_PICTURE{300, 140, 1750, 1220};
// Discord shows pictures small; larger ones only cost upload time.
constexpr std::uint32_t POSTED_PICTURE_SIDE = 1200;
constexpr std::string_view POSTED_NAME = "encounter.png";

// The frame within POSTED_PICTURE_SIDE on both sides, its shape kept.
Frame fitted_for_posting(const Frame& frame) {
  if (frame.width <= POSTED_PICTURE_SIDE && frame.height <= POSTED_PICTURE_SIDE) return frame;
  double s = std::min(double(POSTED_PICTURE_SIDE) / frame.width, double(POSTED_PICTURE_SIDE) / frame.height);
  auto side = [&](std::uint32_t v) { return std::uint32_t(std::max<std::int64_t>(1, std::llround(v * s))); };
  return picture::resize_lanczos3(frame, side(frame.width), side(frame.height));
}

// A picture to attach, none when it could not be encoded.
std::vector<Attachment> attached(std::vector<std::uint8_t> png) {
  if (png.empty()) return {};
  return {Attachment{std::string(POSTED_NAME), std::move(png)}};
}

}  // namespace

namespace quarver {

Frame enemy_picture(const Frame& frame, const Layout& layout) {
  Frame cut = px::crop(frame, layout.placed_rect(ENEMY_PICTURE));
  if (cut.width <= POSTED_PICTURE_SIDE) return cut;
  auto height = std::uint32_t(std::uint64_t(cut.height) * POSTED_PICTURE_SIDE / cut.width);
  return picture::resize_lanczos3(cut, POSTED_PICTURE_SIDE, height);
}

std::optional<std::vector<std::uint8_t>> enemy_png(const Frame& frame, const Layout& layout) {
  std::vector<std::uint8_t> png = picture::encode_png(enemy_picture(frame, layout));
  if (png.empty()) return std::nullopt;
  return png;
}

}  // namespace quarver

void RunContext::post_find(const Encounter& encounter, const Frame& frame, const Layout& layout) {
  std::vector<std::uint8_t> png = picture::encode_png(quarver::enemy_picture(frame, layout));
  // A picture that could not be made is not kept as an empty file; the find
  // is posted and sounded all the same.
  if (!png.empty()) (void)keep_picture(png, "finds", rules::normalize(encounter.species));
  std::string label = encounter.label();
  std::string text = fmt::format("{} {}", shared->config.ping, label);
  shared->webhook.post(unicode::trim(text), attached(std::move(png)));
  shared->say->out->send_log_shot(fmt::format("found: {}", label), quarver::enemy_picture(frame, layout), false);
  desktop->notify(NotifyKind::Found);
}

void RunContext::report_trouble(std::string_view text, const Frame& frame) {
  std::string where = save_debug_shot(frame, "trouble");
  shared->say->status(fmt::format("  ({}, screenshot: {})", text, where));
  shared->webhook.post(fmt::format("orvelle: {}.", text), attached(picture::encode_png(fitted_for_posting(frame))));
}

void RunContext::log_box_readings(const std::vector<Encounter>& readings) {
  std::vector<std::string> texts;
  for (const Encounter& r : readings) texts.push_back(r.text());
  shared->say->out->queue_entry("detail",
                                fmt::format("    reads: {}; the box: {}", text::join(texts, " / "), box_notes));
}

}  // namespace quarv

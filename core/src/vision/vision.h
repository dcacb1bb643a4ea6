#pragma once
// The one door through which the run looks at the game: screenshots with the
// Mute button found on them, and text read from regions and rows of a frame.
// Every operation works on the run thread's RunContext and never fails: what
// cannot be seen or read comes back empty.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/desktop.h"
#include "base/frame.h"
#include "base/rect.h"
#include "image/layout.h"
#include "rules/encounter.h"

namespace quarv {

struct RunContext;

// One glance at the screen. The layout is there exactly when the Mute button
// is on the frame; without it no battle screen is showing.
struct Look {
  Frame frame;
  std::optional<Layout> layout;
};

namespace vision {

// The labels the screen reading times itself under.
inline constexpr std::string_view GRAB_STEP = "grab";
inline constexpr std::string_view FIND_MUTE_STEP = "find_mute";
inline constexpr std::string_view OCR_STEP = "ocr";

// Makes the context's calibration the one for a screen of that size, reading
// the calibration file only when the size changes.
void select_screen(RunContext& ctx, std::uint32_t width, std::uint32_t height);

// A new screenshot, also kept as the context's last frame.
Frame grab(RunContext& ctx);
// A screenshot with its layout, under the calibration of the screen's size.
// `hint` is the caller's last known Mute button box.
Look look(RunContext& ctx, std::optional<PixelRect> hint);
// The same for a picture file: no screenshot, no last frame, no chat hint.
Look look_at_picture(RunContext& ctx, const Frame& frame);
std::optional<PixelRect> find_mute(RunContext& ctx, const Frame& frame,
                                   std::optional<PixelRect> hint);

// An indented progress line, with the seconds since the timings began when
// timing is on.
void trace(RunContext& ctx, std::string_view message);

// The text of a region (the whole frame when none), enlarged `factor` times
// first when that is above 1.01. Positions are fractions of the region. Lines
// over the program's own window are dropped.
std::vector<OcrLine> ocr_region(RunContext& ctx, const Frame& frame,
                                std::optional<PixelRect> region, double factor);

// The text of the whole frame, each line trimmed, its centre in screen pixels
// (the menus and the bag work in those).
std::vector<OcrLine> read_screen_text(RunContext& ctx, const Frame& frame);

// A new screenshot (grab) and the text of the whole of it.
struct ScreenText {
  Frame frame;
  std::vector<OcrLine> lines;
};
ScreenText grab_and_read(RunContext& ctx);

// One row of text that OCR of a larger area misses, read from two images of
// the row: "x2" (the colours, twice the size), "far" (black where a pixel is
// far from the row's background colour) or "sat" (black where a pixel is
// strongly coloured), the masks three times the size. The longer reading
// with two letters in a row wins; empty when neither has any.
std::string ocr_row(RunContext& ctx, const Frame& frame, const Layout& layout, RefRect row,
                    std::array<std::string_view, 2> variants);

// The share of bright pixels among every 97th pixel, in percent.
std::uint32_t bright_percent(std::span<const std::uint8_t> pixels);

// The wild opponent's info box on a battle frame, read by OCR passes and pixel
// tests. The reading's notes replace `RunContext::box_notes`.
Encounter read_enemy_box(RunContext& ctx, const Frame& frame, const Layout& layout);

// Diagnoses one picture file of the game as the run would read the screen:
// one line with the encounter, the battle menu and the verdict of the wanted
// rules, or why there is none. With `calibrate` the picture is also fitted,
// and the fit adopted and written, first. `path` is shown as given.
void diagnose_image(RunContext& ctx, std::string_view path, bool calibrate);

}  // namespace vision
}  // namespace quarv

// The screen diagnosis (--diagnose): the sample pictures read as the run reads
// the screen, then the screen itself, then the mouse.
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/files.h"
#include "base/text.h"
#include "base/util.h"
#include "engine/engine.h"
#include "image/picture.h"
#include "image/px.h"
#include "process/process.h"
#include "output/out.h"
#include "output/say.h"
#include "rules/rules.h"
#include "run/quarver.h"
#include "run/run_context.h"
#include "run/shared_state.h"
#include "vision/vision.h"

namespace quarv::engine {
namespace fs = std::filesystem;
namespace {

// A folder that holds this picture counts as the samples folder.
constexpr std::string_view SAMPLES_MARK = "quaxly-shiny.png";
// Waited between each move and the reading back of the pointer; over the four points it adds up to
// about 0.6 s.
constexpr double MOUSE_SETTLE_SECONDS = 0.15;

// The unfitted calibration: the next look reads the calibration file afresh.
void forget_calibration(RunContext& ctx) {
  // Key, values and flag are dropped together, so that neither the next sample nor the live screen
  // starts from the fit of the picture before.
  ctx.screen_key.clear();
  ctx.calibration = Calibration{};
  ctx.calibrated = false;
}

// Every line of the text two blanks in.
std::string indented(std::string_view text) {
  // The first line gets its blanks here, the later ones after each line end: "a\nb" becomes "  a\n
  // b".
  std::string out = "  ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

bool texts_match(std::string_view expected, std::string_view read) {
  // An expected empty text accepts only an empty reading, so a text found where there should be
  // none counts as a difference.
  return expected.empty() ? read.empty() : rules::names_match(expected, read);
}

std::string box_text(RunContext& ctx, const Frame& frame, const Layout& layout) {
  std::vector<OcrLine> lines = vision::ocr_region(ctx, frame, layout.placed_rect(px::ENEMY_BOX), 1.0);
  std::vector<std::string> shown;
  for (const OcrLine& line : lines)
    shown.push_back(fmt::format("{:?} at ({:.2f}, {:.2f})", line.text, line.x, line.y));
  return text::join(shown, ", ");
}

// One sample's line, and for a wrong reading what the box's text was.
bool diagnose_sample(RunContext& ctx, const std::optional<fs::path>& folder, const DiagnoseSample& row) {
  Say& say = *ctx.shared->say;
  // No samples folder and a picture that fails to load end alike: a "missing" line, and the sample
  // counts as not read.
  Result<Frame> picture = folder ? picture::load_file(*folder / files::path(row.file)) : fail("no samples folder");
  if (!picture) {
    say.say(fmt::format("  {}: missing", row.file));
    return false;
  }
  forget_calibration(ctx);
  Look look = vision::look_at_picture(ctx, *picture);
  if (!look.layout) {
    say.say(fmt::format("  {}: FAILED, no battle found", row.file));
    return false;
  }
  // The result isn't tested here; the menu check below decides whether the fit is usable. The
  // layout has to be built after this call, since it takes its values from ctx.calibration.
  quarver::calibrate(ctx, look.frame, look.layout->mute, false);
  Layout layout(ctx.calibration, look.layout->mute);
  if (!px::battle_menu_up(look.frame, layout)) {
    say.say(fmt::format("  {}: FAILED, no battle found", row.file));
    return false;
  }
  // The time covers the reading and the comparison only, not loading, looking or calibrating.
  double start = util::now_seconds();
  Encounter read = vision::read_enemy_box(ctx, look.frame, layout);
  bool ok = sample_reads_as(row, read);
  double took = util::now_seconds() - start;
  say.say(fmt::format("  {}: {}  read {}  ({:.1f} s){}", row.file, ok ? "ok" : "DIFFERENT", read.text(), took,
                      ok ? "" : "  expected " + sample_tuple(row)));
  // A second pass over the box, run only for a wrong reading and after the time was taken, so it
  // doesn't count in the seconds shown.
  if (!ok) say.say(fmt::format("    the box's text: {}", box_text(ctx, look.frame, layout)));
  return ok;
}

void read_samples(RunContext& ctx, std::span<const DiagnoseSample> samples) {
  Say& say = *ctx.shared->say;
  say.say("== reading the samples");
  // What the samples teach goes to a file of its own, never calibration.json.
  fs::path kept = ctx.calibration_path;
  fs::path debug = ctx.shared->data_dir / "debug";
  // With an error code the call doesn't throw when the folder can't be made, and the diagnosis
  // goes on.
  std::error_code ignored;
  fs::create_directories(debug, ignored);
  ctx.calibration_path = debug / "calibration-samples.json";
  std::optional<fs::path> folder = samples_folder(util::env_text("QUARV_SAMPLES"), main::program_path());
  std::size_t ok = 0;
  // Without a folder each sample still gets its line, so six samples would end as "0 of 6".
  for (const DiagnoseSample& row : samples) ok += diagnose_sample(ctx, folder, row) ? 1 : 0;
  say.say(fmt::format("  {} of {} read like on the Mac", ok, samples.size()));
  // Path and calibration are both put back before the screen is looked at; otherwise the live look
  // would work with what the samples left.
  ctx.calibration_path = kept;
  forget_calibration(ctx);
}

// The screen as it is now; answers the look for the mouse test.
Look read_screen(RunContext& ctx) {
  Say& say = *ctx.shared->say;
  Desktop& desktop = *ctx.desktop;
  say.say("== the screen");
  Frame shot = vision::grab(ctx);
  say.say(fmt::format("  screenshot {}x{}, {} screenshot px per mouse px", shot.width, shot.height,
                      desktop.screenshot_scale()));
  if (std::string report = desktop.diagnose_report(); !report.empty())
    say.say(indented(report));
  // Sent before the look, so the log has the picture even when no battle is found.
  ctx.shared->say->out->send_log_shot("what the screen looks like", shot, false);
  Look look = vision::look(ctx, std::nullopt);
  if (!look.layout) {
    say.say("  no battle on screen (that's fine; start one and run this again to check calibration)");
    // Still handed back without a battle: the mouse test needs the frame's width and height.
    return look;
  }
  say.say("  a battle is on screen: calibrating");
  // A failed calibration doesn't end the reading: the layout then takes whatever ctx.calibration
  // holds, and the enemy box is read only if both menu and box are found with it.
  if (!quarver::calibrate(ctx, look.frame, look.layout->mute, true))
    say.say("  couldn't calibrate: the Fight / Switch / Bag / Run menu isn't up");
  Layout layout(ctx.calibration, look.layout->mute);
  if (px::battle_menu_up(look.frame, layout) && px::enemy_box_visible(look.frame, layout))
    say.say(fmt::format("  reads: {}", vision::read_enemy_box(ctx, look.frame, layout).text()));
  return look;
}

// Moves the pointer to the four points and back; never clicks.
void test_mouse(RunContext& ctx, const Frame& screen) {
  Desktop& desktop = *ctx.desktop;
  std::optional<Point> home = desktop.cursor_pos();
  // Without a starting position the pointer couldn't be put back, so the whole test is left out,
  // heading included.
  if (!home) return;
  Say& say = *ctx.shared->say;
  say.say("== the mouse (moves, no clicks)");
  double scale = desktop.screenshot_scale();
  for (const auto& [fx, fy] : MOUSE_TEST_POINTS) {
    // The points are fractions of the frame: 0.25 across a frame 2000 wide is x 500, in screenshot
    // pixels.
    Point target{fx * screen.width, fy * screen.height};
    desktop.move_to(target.x, target.y);
    util::sleep_seconds(MOUSE_SETTLE_SECONDS);
    // A position that can't be read becomes a default Point and is judged like any other.
    Point at = desktop.cursor_pos().value_or(Point{});
    say.say(fmt::format("  to ({:.0f}, {:.0f}): mouse at ({:.0f}, {:.0f}), {}", target.x, target.y, at.x, at.y,
                        mouse_verdict(target, at, scale)));
  }
  desktop.move_to(home->x, home->y);
}

}  // namespace

bool sample_reads_as(const DiagnoseSample& row, const Encounter& read) {
  // All five fields have to agree; shiny and tint exactly, the texts through names_match.
  return rules::names_match(row.species, read.species) && row.shiny == read.shiny && row.tint == read.tint &&
         texts_match(row.reskin, read.reskin) && texts_match(row.gradient, read.gradient);
}

std::string sample_tuple(const DiagnoseSample& row) {
  return fmt::format("({:?}, {}, {}, {:?}, {:?})", row.species, row.shiny, row.tint, row.reskin, row.gradient);
}

std::string mouse_verdict(Point target, Point at, double scale) {
  // The sideways and vertical misses added up, not the straight line: target (100, 100) with the
  // mouse at (103, 104) gives 7.
  double distance = std::abs(at.x - target.x) + std::abs(at.y - target.y);
  // Three mouse pixels of slack, turned into screenshot pixels: at scale 2 a distance of 6 is "ok"
  // and 7 is "OFF BY 7".
  if (distance <= 3 * scale) return "ok";
  return fmt::format("OFF BY {:.0f}", distance);
}

std::optional<fs::path> samples_folder(const std::optional<std::string>& env,
                                       const std::optional<fs::path>& program) {
  // The order is the preference: the environment's folder, then "samples" beside the program and
  // in each folder above it, then in the current folder. The first one holding the mark wins, so
  // an environment folder without it is passed over.
  std::vector<fs::path> candidates;
  if (env) candidates.push_back(files::path(*env));
  if (program)
    for (fs::path dir = program->parent_path(); !dir.empty(); dir = dir.parent_path()) {
      candidates.push_back(dir / "samples");
      // A root is its own parent and never becomes empty, so without this the loop wouldn't end.
      if (dir == dir.parent_path()) break;
    }
  candidates.push_back("samples");
  for (const fs::path& c : candidates) {
    std::error_code ignored;
    if (fs::is_regular_file(c / SAMPLES_MARK, ignored)) return c;
  }
  return std::nullopt;
}

int diagnose(RunContext& ctx, std::span<const DiagnoseSample> samples) {
  Say& say = *ctx.shared->say;
  say.say(fmt::format("Quarv on {}", ctx.desktop->os_text()));
  // The samples go first and clean up after themselves; the screen comes before the mouse, which
  // needs its frame.
  read_samples(ctx, samples);
  Look screen = read_screen(ctx);
  test_mouse(ctx, screen.frame);
  say.say("== done");
  say.out->flush();
  // Wrong readings don't change the exit code; they show only in the printed lines.
  return 0;
}

}  // namespace quarv::engine

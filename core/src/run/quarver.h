#pragma once
// The encounter loop: starting a run and driving it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/desktop.h"
#include "base/frame.h"
#include "base/rect.h"
#include "image/layout.h"
#include "output/out.h"
#include "output/say.h"
#include "rules/config.h"
#include "run/run_context.h"
#include "run/shared_state.h"

namespace quarv::quarver {

// Builds a run: its printer, the record its threads share and the run
// thread's own record, with the website link when the run has a device key
// and is not a watch run. Notes a new version in the website log and build.txt.
std::pair<std::shared_ptr<SharedState>, RunContext> start_run(std::shared_ptr<Frontend> frontend,
                                                              std::shared_ptr<Desktop> desktop,
                                                              std::shared_ptr<Out> out, Config config,
                                                              std::filesystem::path data_dir, RunOptions options);

// The website link's command handler: battle commands ("pp", "run", "ball",
// "move", "heal") are queued for the website battle, "shot" asks it for a
// screenshot, "takeover" and "resume" hand the run to the browser and back,
// "login" tells the user that the pairing code is spent. Anything else, and
// every command once the run is gone, is dropped. Runs on the "website"
// thread and never waits for the run.
void handle_site_command(const std::weak_ptr<SharedState>& run, const Command& command);

// The body of a run's thread. Runs the encounter loop until it is stopped (a
// stop, or the pointer flung into a corner); a loop that ends any other way
// is written to debug/errors.log, said, posted to Discord and started again
// after 5 s. Then the website log's last lines go while the run is shut down
// (each within 1.5 s), and its last state is published.
void run_until_stopped(RunContext ctx);
// The same around another loop than RunContext::run, for tests of the restarts.
void run_until_stopped(RunContext ctx, const std::function<Flow(RunContext&)>& loop);

// Measures the screen's calibration on a battle frame and adopts it: in use
// at once, written to the calibration file and, when it changed, reported. On
// a calibrated screen a fit far from the one in use waits until a second fit
// agrees with it, unless `force`, which also keeps a drawing of the layout.
// True when a fit was adopted.
bool calibrate(RunContext& ctx, const Frame& frame, PixelRect mute, bool force);

// The part of a battle frame posted for finds and trouble: the enemy, its box
// and the menu, no wider than 1200 pixels.
Frame enemy_picture(const Frame& frame, const Layout& layout);
// The same as a PNG for a Discord post; none when it could not be made.
std::optional<std::vector<std::uint8_t>> enemy_png(const Frame& frame, const Layout& layout);

// The website log's note for a change of version ("installed: 1.2",
// "updated: 1.1 → 1.2"), or none when the version is empty or the same as
// the one build.txt holds (blanks around it do not count).
std::optional<std::string> version_note(std::string_view build_txt, std::string_view version);

}  // namespace quarv::quarver

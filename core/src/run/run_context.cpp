/*
 * Offers each PNG to the desktop first and writes it to the data folder only when the desktop
 * returns no place; debug shots are encoded here and take the same route.
 */
#include "run/run_context.h"

#include "base/files.h"
#include "image/picture.h"
#include "output/out.h"
#include "output/say.h"
#include "run/shared_state.h"

namespace quarv {

std::string RunContext::keep_picture(const std::vector<std::uint8_t>& png, std::string_view folder,
                                     std::string_view label) {
  if (std::optional<std::string> where = desktop->save_picture(png, folder, label)) return *where;
  out::SavedPicture saved = out::save_file(shared->data_dir, png, folder, label);
  // A failure that carries no path is not told here; it shows only in the returned text.
  if (!saved && !saved.path.empty()) shared->tell_unwritten(files::path(saved.path), saved.reason, true);
  return saved.where();
}

std::string RunContext::keep_debug_picture(const std::vector<std::uint8_t>& png, std::string_view label) {
  return keep_picture(png, "debug", label);
}

std::string RunContext::save_debug_shot(const Frame& frame, std::string_view label) {
  std::vector<std::uint8_t> png = picture::encode_png(picture::shrink_to_width(frame, DEBUG_SHOT_WIDTH));
  std::string where = keep_debug_picture(png, label);
  // Runs whether or not the picture was saved, and passes the frame at its full size, not the
  // shrunk PNG.
  shared->say->out->send_log_shot(label, frame, true);
  return where;
}

}  // namespace quarv

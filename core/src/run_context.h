#pragma once
// The run thread's own record. The run's other fields join it as their modules land.
#include <filesystem>
#include <optional>
#include <string>

#include "layout.h"

namespace quarv {

struct RunContext {
  std::optional<Calibration> pending_fit;  // a new fit waiting for a second one to agree
  std::string screen_key;                  // the screen size of the calibration in use
  // calibration.json in the data folder; whoever builds the context sets it.
  std::filesystem::path calibration_path;
  Calibration calibration;
  bool calibrated = false;  // from the file or an adopted fit; false means the default
};

}  // namespace quarv

#pragma once
// How long a run's steps take, when the run was started with timing on.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quarv {

struct Timings {
  struct Step {
    std::uint32_t count = 0;
    double total = 0;
  };

  double started = 0;
  double mark = 0;
  std::map<std::string, Step> steps;  // in byte order of the labels

  static Timings start();
  // "4.10 s: sleep 3.05 (12), click_at 0.21 (3), the rest 0.84"; empties the
  // steps and moves the mark.
  std::string report();
  void add(const std::string& label, double seconds);
};

// Times one step for as long as it lives, when a record is present.
class TimedStep {
 public:
  TimedStep(std::optional<Timings>& timings, std::string label);
  ~TimedStep();
  TimedStep(const TimedStep&) = delete;
  TimedStep& operator=(const TimedStep&) = delete;

 private:
  std::optional<Timings>& timings_;
  std::string label_;
  bool timed_;
  double begun_;
};

}  // namespace quarv

#pragma once
// A frontend that keeps everything a run showed, for tests. Safe to use from
// several threads.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/say.h"

namespace quarv::test {

class RecordingFrontend final : public Frontend {
 public:
  // Called first, with no lock held, by show_line and show_state: a test
  // holds a thread there to line up a race. Set it while no other thread
  // shows anything.
  std::function<void()> before_show;

  void show_line(std::string_view line) override {
    if (before_show) before_show();
    std::lock_guard lock(lock_);
    lines_.emplace_back(line);
  }
  void show_code(const std::optional<std::string>& code) override {
    std::lock_guard lock(lock_);
    codes_.push_back(code);
  }
  void show_state(const Json& state) override {
    if (before_show) before_show();
    std::lock_guard lock(lock_);
    states_.push_back(state);
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(lock_);
    return lines_;
  }
  // The lines that hold `part`.
  std::vector<std::string> lines_with(std::string_view part) const {
    std::lock_guard lock(lock_);
    std::vector<std::string> found;
    for (const std::string& line : lines_)
      if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
  }
  std::vector<std::optional<std::string>> codes() const {
    std::lock_guard lock(lock_);
    return codes_;
  }
  std::vector<Json> states() const {
    std::lock_guard lock(lock_);
    return states_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  std::vector<std::optional<std::string>> codes_;
  std::vector<Json> states_;
};

}  // namespace quarv::test

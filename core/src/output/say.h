#pragma once
// The run's printer: every line a run shows goes through Say, to the run's
// Frontend (the terminal or the window), to the website log, and into the last
// lines kept for the website's state view.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace quarv {

class Out;

// Whoever shows a run. None of these may fail towards the caller: an
// implementation swallows its own trouble.
class Frontend {
 public:
  virtual ~Frontend() = default;
  // One line of output, without a line end; may be empty or blank.
  virtual void show_line(std::string_view line) = 0;
  // The website pairing code, or none to take the shown one away.
  virtual void show_code(const std::optional<std::string>& code) = 0;
  // The run's state object.
  virtual void show_state(const Json& state) = 0;
};

// Standard output, a whole line at a time, through the console's writer
// (output/console.h): a console that takes nothing holds up no run.
class ConsoleFrontend final : public Frontend {
 public:
  void show_line(std::string_view line) override;
  void show_code(const std::optional<std::string>& code) override;
  void show_state(const Json& state) override;
};

class Say {
 public:
  // The lines kept for the website's state view.
  static constexpr std::size_t RECENT_LINES = 8;

  Say(std::shared_ptr<Frontend> frontend, std::shared_ptr<Out> out)
      : frontend(std::move(frontend)), out(std::move(out)) {}

  const std::shared_ptr<Frontend> frontend;
  const std::shared_ptr<Out> out;

  // Prints each line of the text (cut at every line feed): all of them to the
  // frontend, those that are not blank to the website log, and those that do
  // not list the run's rules into the recent lines.
  void say(std::string_view text);
  // Prints the text unless it is the status printed last.
  void status(std::string_view text);
  // Forgets the status printed last, so that the next one prints even when
  // it repeats it.
  void forget_status();
  // The last lines, oldest first.
  std::vector<std::string> recent_lines() const;

 private:
  std::mutex status_lock_;
  std::optional<std::string> last_status_;
  mutable std::mutex recent_lock_;
  std::deque<std::string> recent_;
};

}  // namespace quarv

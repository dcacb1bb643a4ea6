#pragma once
// A Discord webhook for tests: a loopback server that takes every post, the
// settings that point a run at it, and the posts' texts and pictures.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/frame.h"
#include "base/result.h"
#include "support/loopback_server.h"

namespace quarv::test {

class DiscordHook {
 public:
  DiscordHook();

  LoopbackServer server;

  // Settings text with the webhook, no targets and the further members `more`
  // (each starting with a comma).
  std::string settings(std::string_view more = "") const;
  // Waits (real time) for `count` posts and answers them, oldest first; fewer
  // when they did not come within 10 s.
  std::vector<RecordedRequest> posts(std::size_t count) const;
  // The same posts' message texts.
  std::vector<std::string> texts(std::size_t count) const;
};

// Whether the post's message text is exactly `content`.
bool posted_text(const RecordedRequest& post, std::string_view content);
// The picture attached to a post as "encounter.png".
Result<Frame> posted_picture(const RecordedRequest& post);

}  // namespace quarv::test

/*
 * Turns the raw requests recorded by a loopback server into what a Discord webhook would have
 * received. The server answers 204 by default, and a run is pointed at it by the settings text;
 * `posts` then waits for requests, and `texts` cuts the JSON payload out of each multipart body.
 * The two free functions look into a single recorded post.
 */
#include "support/discord_hook.h"

#include <cstdint>
#include <span>

#include "base/json.h"
#include "image/picture.h"

namespace quarv::test {

DiscordHook::DiscordHook() {
  ScriptedAnswer delivered;
  delivered.status = 204;
  server.set_default(delivered);
}

std::string DiscordHook::settings(std::string_view more) const {
  return R"({"webhook": ")" + server.url("/hook") + R"(", "targets": [])" + std::string(more) + "}";
}

std::vector<RecordedRequest> DiscordHook::posts(std::size_t count) const {
  server.wait_for_requests(count, 10);
  std::vector<RecordedRequest> found;
  for (RecordedRequest& r : server.requests())
    if (r.target == "/hook") found.push_back(std::move(r));
  return found;
}

std::vector<std::string> DiscordHook::texts(std::size_t count) const {
  std::vector<std::string> found;
  for (const RecordedRequest& post : posts(count)) {
    // The payload part: its head, an empty line, the JSON on one line.
    std::size_t part = post.body.find("name=\"payload_json\"");
    std::size_t start = part == std::string::npos ? part : post.body.find("\r\n\r\n", part);
    if (start == std::string::npos) continue;
    start += 4;
    // With exceptions off, a broken payload parses to a non-object and yields an empty text; a
    // post without the part is left out.
    Json payload = Json::parse(post.body.substr(start, post.body.find("\r\n", start) - start), nullptr, false);
    found.push_back(payload.is_object() ? payload.value("content", "") : "");
  }
  return found;
}

bool posted_text(const RecordedRequest& post, std::string_view content) {
  // The closing quote is part of the search, so "Hi" does not match "Hi there".
  return post.body.find(R"("content":)" + json::compact(Json(std::string(content)))) != std::string::npos;
}

Result<Frame> posted_picture(const RecordedRequest& post) {
  std::string_view body = post.body;
  std::size_t named = body.find("filename=\"encounter.png\"");
  if (named == std::string_view::npos) return fail("no encounter.png in the post");
  std::size_t start = body.find("\r\n\r\n", named) + 4;
  // Searched from the end, so the same bytes inside the PNG do not cut it short.
  std::size_t end = body.rfind("\r\n--");  // the closing boundary
  return picture::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(body.data()) + start, end - start));
}

}  // namespace quarv::test

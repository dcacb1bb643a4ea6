// Requests to the website: batches, notes and pictures, and their threads.
#include <algorithm>

#include "base/base64.h"
#include "base/http.h"
#include "base/unicode.h"
#include "base/util.h"
#include "image/picture.h"
#include "output/out.h"

namespace quarv {
namespace {

constexpr int JPEG_QUALITY = 80;
constexpr double FLUSH_SECONDS = 4;

}  // namespace

bool Out::post_json(std::string_view path, const Json& body, double seconds) {
  if (!is_on()) return true;
  http::Request request;
  request.method = "POST";
  request.url = base + std::string(path);
  request.headers = {{"Authorization", "Bearer " + token_}, {"Content-Type", "application/json"}};
  request.body = http::bytes(json::compact(body));
  request.connect_timeout = CONNECT_SECONDS;
  request.timeout = seconds;
  request.max_body = http::ANSWER_CAP;
  Result<http::Response> answer = http::default_client().send(request);
  if (!answer) return false;
  // Worth another try: the website is down, busy, or not ready for this key
  // yet. Any other refusal will not change.
  int status = answer->status;
  return !(status == 401 || status == 429 || status >= 500);
}

void Out::note(std::string_view text, const std::optional<std::filesystem::path>& picture) {
  queue_entry("note", text);
  flush();
  if (!picture) return;
  Result<Frame> frame = picture::load_file(*picture);
  if (!frame) return;
  std::uint64_t at = util::unix_millis();
  std::vector<std::uint8_t> jpeg = picture::encode_jpeg(*frame, JPEG_QUALITY);
  if (!jpeg.empty()) post_log_shot(at, text, jpeg);
}

void Out::post_log_shot(std::uint64_t at, std::string_view caption, std::span<const std::uint8_t> jpeg) {
  Json body = Json::object();
  body["run"] = run;
  body["who"] = who;
  body["at"] = at;
  body["caption"] = std::string(unicode::take_chars(out::hide_webhooks(caption), CAPTION_CAP));
  body["jpg"] = base64::encode(jpeg);
  for (int i = 0; i < SHOT_TRIES; ++i) {
    if (post_json("/api/device/log/shot", body)) return;
    util::sleep_seconds(SHOT_RETRY_SECONDS);
  }
}

void Out::send_log_shot(std::string_view caption, const Frame& picture, bool force) {
  if (!is_on() || (!force && !debug_shots)) return;
  // Refused pictures count too.
  if (shot_count.fetch_add(1) >= SHOT_LIMIT && !unlimited_shots) return;
  std::uint64_t at = util::unix_millis();
  // The scaling is left to the picture's thread: the caller is the run.
  auto send = [caption = std::string(caption), shot = picture, at, self = shared_from_this()]() mutable {
    Frame sized = picture::shrink_to_width(shot, Out::SHOT_WIDTH);
    out::encode_and_post_log_shot(std::move(caption), std::move(sized), at, std::move(self));
  };
  util::start_thread("a log picture thread", std::move(send));
}

namespace out {

void flush_thread_main(std::weak_ptr<Out> out) {
  while (true) {
    util::sleep_seconds(FLUSH_SECONDS);
    std::shared_ptr<Out> o = out.lock();
    if (!o) return;
    o->flush();
  }
}

void note_thread_main(std::string text, std::shared_ptr<Out> out) { out->note(text); }

void encode_and_post_log_shot(std::string caption, Frame picture, std::uint64_t at, std::shared_ptr<Out> out) {
  std::vector<std::uint8_t> jpeg = picture::encode_jpeg(picture, JPEG_QUALITY);
  // An encoder error leaves nothing to send.
  if (!jpeg.empty()) out->post_log_shot(at, caption, jpeg);
}

}  // namespace out
}  // namespace quarv

/*
 * Hands data to an uploader thread and makes the authorised requests to the website. The push
 * methods each fill a slot that holds one value, under pending_lock, and then wake the uploader.
 * Requests made here all pass through send, which refuses before building anything if the token
 * may not travel to this address, and turns the answer into Json or an error. The pairing code has
 * its own lock, and set_code both stores it and tells the handler.
 */
#include "link/site.h"

#include <fmt/format.h>

#include "base/http.h"
#include "base/unicode.h"
#include "link/web.h"
#include "output/say.h"

namespace quarv {
namespace {

// The slot is replaced under the lock, the uploader woken after it is released.
template <class T>
void replace_slot(std::mutex& lock, std::optional<T>& slot, T value, std::condition_variable& wake) {
  {
    std::lock_guard guard(lock);
    // A value not yet taken is overwritten: after two quick pushes only the second is left to
    // upload.
    slot = std::move(value);
  }
  wake.notify_all();
}

}  // namespace

// The parameters hide the members of the same name and have been moved from, so the token check
// must read this->base. It also needs base to be declared before may_send_token_, since members
// are initialised in declaration order.
Site::Site(std::string token, std::string build, std::string base, std::string label, std::string kind,
           CommandHandler on_command, CodeHandler on_code)
    : token(std::move(token)), build(std::move(build)), base(std::move(base)), label(std::move(label)),
      kind(std::move(kind)), on_command(std::move(on_command)), on_code(std::move(on_code)),
      may_send_token_(web::bearer_allowed(this->base)) {}

std::string Site::code() const {
  std::lock_guard lock(code_lock_);
  return code_;
}

void Site::set_code(std::string code) {
  {
    // The lock ends with this block, so the handler runs without it and may call code() without a
    // deadlock.
    std::lock_guard lock(code_lock_);
    code_ = code;
  }
  if (!on_code) return;
  if (code.empty())
    on_code(std::nullopt);
  else
    on_code(code);
}

void Site::push_state(Json state) { replace_slot(pending_lock, pending.state, std::move(state), wake); }

void Site::push_sprite(Json sprite) { replace_slot(pending_lock, pending.sprite, std::move(sprite), wake); }

void Site::push_shot(std::vector<std::uint8_t> jpeg) {
  replace_slot(pending_lock, pending.shot, std::move(jpeg), wake);
}

void Site::wake_uploader() {
  // An empty pass under the lock: the uploader is either before its test of
  // the slots and the flag, or already waiting.
  { std::lock_guard lock(pending_lock); }
  // Without the pass through the lock, this notify could fall between the uploader's test and its
  // wait and be lost. Whatever the uploader tests must be set before this method is called.
  wake.notify_all();
}

Result<Json> Site::request(std::string_view method, std::string_view path, const std::optional<Json>& json,
                           const std::optional<std::vector<std::uint8_t>>& jpeg, double seconds) const {
  return send(method, path, json, jpeg, seconds, nullptr);
}

Result<Json> Site::send(std::string_view method, std::string_view path, const std::optional<Json>& json,
                        const std::optional<std::vector<std::uint8_t>>& jpeg, double seconds,
                        const std::atomic<bool>* cancel) const {
  if (!may_send_token_) return fail("not sent: the website address is not https");
  http::Request r;
  r.method = std::string(method);
  r.url = base + std::string(path);
  r.headers = {{"Authorization", "Bearer " + token}, {"User-Agent", fmt::format("Quarv ({}, {})", kind, build)}};
  // A picture wins if both bodies are given; with neither, the request has no body and no
  // Content-Type.
  if (jpeg) {
    r.headers.emplace_back("Content-Type", "image/jpeg");
    r.body = *jpeg;
  } else if (json) {
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = http::bytes(json::compact(*json));
  }
  r.connect_timeout = CONNECT_SECONDS;
  r.timeout = seconds;
  r.max_body = http::ANSWER_CAP;
  // Only the pointer is stored, so the flag must live until the send returns; request passes null.
  r.cancel = cancel;
  Result<http::Response> answer = http::default_client().send(r);
  if (!answer) return fail(answer.error());
  if (answer->status >= 400) return fail(fmt::format("the website answered {}", answer->status));
  return answer_json(answer->text());
}

Result<Json> Site::answer_json(std::string_view body) {
  // An empty answer counts as success with an empty object, as parsing it would fail.
  if (unicode::trim(body).empty()) return Json::object();
  return json::parse(body);
}

void Site::post_device_stop() const {
  (void)request("POST", "/api/device/stop", Json::object(), std::nullopt, STOP_SECONDS);
}

void Site::request_code_or_logout(Say& say, bool new_code) {
  Result<Json> answer = request("POST", new_code ? "/api/device/code" : "/api/device/logout", Json::object(),
                                std::nullopt, REQUEST_SECONDS);
  // On failure the method returns before set_code, so the code shown so far stays.
  if (!answer) {
    say.say(fmt::format("  (website: no connection: {})", answer.error()));
    return;
  }
  if (!new_code) {
    say.say("  (website: every browser is logged out)");
    return;
  }
  // A code that is missing or not text takes the shown one away.
  Json code = answer->is_object() ? answer->value("code", Json()) : Json();
  set_code(json::text_or(code));
}

}  // namespace quarv

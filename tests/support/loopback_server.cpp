/*
 * Runs an httplib server on a thread of its own and lets a test decide what each request gets
 * back. A connection is read through a `SocketStream`; the handler records the request, takes the
 * next scripted answer, waits out its delay and either fills the library's response or writes raw
 * bytes to the stream and drops it. Script, defaults and records sit behind one mutex, and one
 * condition variable announces both new requests and the shutdown. The constructor returns only
 * once the server runs, and the destructor wakes delayed answers before it joins the thread.
 */
#include "support/loopback_server.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <fmt/format.h>
#include <httplib.h>

#include "base/clock.h"
#include "support/socket_stream.h"

namespace quarv::test {
namespace {

// The server library files a multipart body into parts and leaves the raw
// body empty; hiding the Content-Type from it while it reads keeps the body
// whole for the tests to look at.
constexpr const char* HIDDEN_TYPE = "X-Loopback-Hidden-Content-Type";

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Headers that the server library adds to every request it reads.
bool added_by_library(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

void hide_content_type(httplib::Request& req) {
  auto it = req.headers.find("Content-Type");
  if (it == req.headers.end()) return;
  // Copied before the erase, which invalidates the iterator.
  std::string type = it->second;
  req.headers.erase(it);
  req.headers.emplace(HIDDEN_TYPE, type);
}

RecordedRequest record(const httplib::Request& req) {
  RecordedRequest r{req.method, req.target, {}, req.body, clock::current().elapsed()};
  for (const auto& [name, value] : req.headers) {
    if (added_by_library(name)) continue;
    r.headers.emplace_back(name == HIDDEN_TYPE ? "Content-Type" : name, value);
  }
  // Giving Content-Type its name back can leave it out of order, so the list is sorted again
  // without regard to case; the stable sort keeps repeated headers in the order they had.
  std::stable_sort(r.headers.begin(), r.headers.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
  });
  return r;
}

// Answers that the server library would not send, written by hand: a body
// that stops short of its Content-Length, or one in chunks whose headers may
// announce any length.
void send_by_hand(SocketStream& stream, const ScriptedAnswer& a) {
  constexpr std::size_t CHUNK = 10000;
  std::string raw = "HTTP/1.1 " + std::to_string(a.status) + " OK\r\n";
  for (const auto& [name, value] : a.headers) raw += name + ": " + value + "\r\n";
  if (a.chunked) {
    raw += "Transfer-Encoding: chunked\r\n\r\n";
    // A body of 25000 bytes goes out as chunks of 10000, 10000 and 5000, announced in hex as 2710,
    // 2710 and 1388; an empty body sends just the closing zero chunk.
    for (std::size_t at = 0; at < a.body.size(); at += CHUNK) {
      std::string_view piece = std::string_view(a.body).substr(at, CHUNK);
      raw += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
    }
    raw += "0\r\n\r\n";
  } else {
    // `cut` must be set here; `answer` ensures it by sending only chunked or cut answers this way.
    // A 10-byte body cut at 4 announces 10 and sends 4.
    raw += "Content-Length: " + std::to_string(a.body.size()) + "\r\n\r\n" + a.body.substr(0, *a.cut);
  }
  stream.write(raw.data(), raw.size());
}

// The stream of the connection being served on this thread.
thread_local SocketStream* current_stream = nullptr;

}  // namespace

class LoopbackServer::Impl final : public httplib::Server {
 public:
  explicit Impl(LoopbackServer& owner) : owner_(owner) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    Get(".*", handler);
    Post(".*", handler);
    Put(".*", handler);
    Patch(".*", handler);
    Delete(".*", handler);
    Options(".*", handler);
  }

 private:
  // One request per connection, served on a stream of our own.
  bool process_and_close_socket(socket_t sock) override {
    SocketStream stream(sock, 5);
    // Lets `answer`, called on this same thread, reach the stream; it is cleared again before the
    // stream goes out of scope.
    current_stream = &stream;
    bool closed = false;
    bool ok = process_request(stream, true, closed, hide_content_type);
    current_stream = nullptr;
    return ok;
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    // Recorded before the delay, so a test waiting for the request sees it while the answer is
    // still held back.
    ScriptedAnswer a = owner_.next_answer(record(req));
    owner_.wait_delay(a.delay);
    if (a.drop || a.cut || a.chunked) {
      // `drop` wins over the other two: nothing is written then.
      if (current_stream && !a.drop) send_by_hand(*current_stream, a);
      if (current_stream) current_stream->drop();
      return;
    }
    res.status = a.status;
    for (const auto& [name, value] : a.headers) res.set_header(name, value);
    res.body = a.body;
  }

  LoopbackServer& owner_;
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>(*this)) {
  port_ = impl_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("LoopbackServer: no free port on 127.0.0.1");
  thread_ = std::thread([this] { impl_->listen_after_bind(); });
  // A stop before the accept loop runs would be lost, and the destructor's
  // join would wait for ever.
  while (!impl_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that `wait_delay` cannot miss it between its check and its sleep;
    // otherwise the join could last as long as the delay.
    stopping_ = true;
  }
  changed_.notify_all();
  impl_->stop();
  thread_.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::push(ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(answer));
}

void LoopbackServer::set_default(ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  default_ = std::move(answer);
}

void LoopbackServer::push(const std::string& target, ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  target_scripts_[target].push_back(std::move(answer));
}

void LoopbackServer::set_default(const std::string& target, ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  target_defaults_[target] = std::move(answer);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool LoopbackServer::wait_for_requests(std::size_t count, double seconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [&] { return requests_.size() >= count; });
}

ScriptedAnswer LoopbackServer::next_answer(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  // Copied before the request is moved into the record. Recording and choosing share one lock, so
  // concurrent requests take answers in the order in which they are recorded.
  std::string target = request.target;
  requests_.push_back(std::move(request));
  changed_.notify_all();
  auto take = [](std::deque<ScriptedAnswer>& script) {
    ScriptedAnswer a = std::move(script.front());
    script.pop_front();
    return a;
  };
  // A used-up script falls through to the next source. With one answer pushed for a target and
  // nothing in the shared script, its second request gets the target's default, or else the
  // general one.
  if (auto own = target_scripts_.find(target); own != target_scripts_.end() && !own->second.empty())
    return take(own->second);
  if (!script_.empty()) return take(script_);
  if (auto own = target_defaults_.find(target); own != target_defaults_.end()) return own->second;
  return default_;
}

void LoopbackServer::wait_delay(double seconds) {
  if (seconds <= 0) return;
  std::unique_lock lock(mutex_);
  // The wait lets go of the mutex, so other requests are served meanwhile; wakeups for new
  // requests fail the predicate and the wait goes on.
  changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_; });
}

}  // namespace quarv::test

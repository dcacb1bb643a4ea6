#pragma once
// An HTTP server on 127.0.0.1 for tests of the network code: it records every
// request and answers from a script, falling back to a default answer. It
// serves on its own threads from construction to destruction.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/http.h"

namespace quarv::test {

using HeaderList = http::Headers;

struct RecordedRequest {
  std::string method;
  std::string target;  // path with its query, as sent
  HeaderList headers;  // sorted by name, as the server library keeps them
  std::string body;    // raw bytes, multipart bodies included
  double at = 0;       // when it came, on the run's clock (a VirtualClock's time in tests that install one)

  // The first header of that name in any letter case.
  std::optional<std::string> header(std::string_view name) const { return http::find_header(headers, name); }
};

struct ScriptedAnswer {
  int status = 200;
  HeaderList headers;
  std::string body;
  double delay = 0;   // seconds of real time before answering
  bool drop = false;  // close the connection without any answer
  std::optional<std::size_t> cut = std::nullopt;  // close it after this many bytes of the body
  // The body in chunks (Transfer-Encoding: chunked) with no Content-Length
  // of its own; one among `headers` is sent as it is, so it may announce
  // another length than the body's.
  bool chunked = false;

  static ScriptedAnswer dropped() {
    ScriptedAnswer a;
    a.drop = true;
    return a;
  }
  // The Content-Length of the whole body, then only its first `sent` bytes.
  static ScriptedAnswer cut_short(std::string body, std::size_t sent) {
    ScriptedAnswer a;
    a.body = std::move(body);
    a.cut = sent;
    return a;
  }
  static ScriptedAnswer in_chunks(std::string body, HeaderList headers = {}) {
    ScriptedAnswer a;
    a.headers = std::move(headers);
    a.body = std::move(body);
    a.chunked = true;
    return a;
  }
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path.
  std::string url(std::string_view path = "/") const;

  // Answers are used once each, in order; then the default answer serves.
  void push(ScriptedAnswer answer);
  void set_default(ScriptedAnswer answer);
  // The same for the requests of one target (path and query) alone, which
  // look at their own answers first: the answers pushed for the target, then
  // those pushed for any, then the target's default, then the default.
  void push(const std::string& target, ScriptedAnswer answer);
  void set_default(const std::string& target, ScriptedAnswer answer);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Waits (real time) until `count` requests have come; false after `seconds`.
  bool wait_for_requests(std::size_t count, double seconds) const;

 private:
  class Impl;
  friend class Impl;

  ScriptedAnswer next_answer(RecordedRequest request);
  void wait_delay(double seconds);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<ScriptedAnswer> script_;
  ScriptedAnswer default_;
  std::map<std::string, std::deque<ScriptedAnswer>> target_scripts_;
  std::map<std::string, ScriptedAnswer> target_defaults_;
  std::vector<RecordedRequest> requests_;
  bool stopping_ = false;

  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace quarv::test

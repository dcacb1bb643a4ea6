#pragma once
// The HTTP client seam: one request gives the answer's status, headers and
// body, or an error text. Error texts never hold the URL or any part of it
// (host, path, query, tokens), so they can be printed and posted as they are.
// Redirects are never followed: a 302 comes back as a 302. TLS is verified
// against the system's certificate store.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quarv::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name, in any letter case.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;  // sent in this order; the client adds only Host and Content-Length (libcurl also Accept: */*)
  std::vector<std::uint8_t> body;
  double connect_timeout = 30;  // seconds; 0 or less: no limit of ours
  double timeout = 30;          // seconds for the whole exchange, answer included
  // Bytes of the answer's body read at most; a longer body is an error
  // ("answer too large"). 0: no limit.
  std::size_t max_body = 0;
  // When given, the request ends with the error "cancelled" soon (within a
  // tenth of a second or so) after the flag turns true, even while it waits
  // for an answer. The flag must outlive the call.
  const std::atomic<bool>* cancel = nullptr;
};

struct Response {
  int status = 0;
  Headers headers;  // in the order they came
  std::vector<std::uint8_t> body;

  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
  std::string text() const { return std::string(body.begin(), body.end()); }
};

// The most of an outside service's answer that is read (Request::max_body):
// a host that answers with more cannot fill the memory.
inline constexpr std::size_t ANSWER_CAP = std::size_t(1) << 20;

// The bytes of a text, for a request body.
std::vector<std::uint8_t> bytes(std::string_view text);

// The Content-Length header as an unsigned decimal number (a leading "+" is
// allowed); none when it is missing or is not such a number.
std::optional<std::uint64_t> content_length(const Headers& headers);

// The most bytes Client::stream hands over at once.
inline constexpr std::size_t PIECE_BYTES = 64 * 1024;

// Where Client::stream hands an answer's body as it arrives. An error from
// either call ends the request with that error.
class Receiver {
 public:
  virtual ~Receiver() = default;
  // Once, before the first piece: the answer's Content-Length, as the server
  // announced it (the body may still come out shorter or longer).
  virtual Result<void> begin(std::optional<std::uint64_t> length) = 0;
  // The body's next bytes, 1 to PIECE_BYTES of them.
  virtual Result<void> piece(std::span<const std::uint8_t> bytes) = 0;
};

class Client {
 public:
  virtual ~Client() = default;
  // Any status is an answer; an error means no (complete) answer came.
  // Safe to call from any number of threads at once. No connection is kept
  // from one call to the next.
  virtual Result<Response> send(const Request& request) = 0;
  // The same for an answer too large to hold, such as a download: its body
  // goes to `into` piece by piece as it arrives, and the response comes back
  // without it. Only a success (a status from 200 to 299) has its body read;
  // any other status is the error status_error() names, and `into` is told
  // nothing. A body cut short, or longer than max_body, is an error after
  // the pieces that came.
  virtual Result<Response> stream(const Request& request, Receiver& into) = 0;
};

// The error of a status that Client::stream does not read.
std::string status_error(int status);
inline bool success(int status) { return status >= 200 && status <= 299; }

// The platform's client (libcurl on Linux, WinHTTP on Windows), alive for the
// whole process.
Client& default_client();

// For the platform clients: the checks made before anything is sent, so that
// no method or header can add lines of its own to the request.
Result<void> check_request(const Request& request);
// One line of an answer's header block into `headers`: "Name: value" is added
// with the value trimmed, a status line ("HTTP/...") starts the list afresh
// (a 100 Continue came first), anything else is skipped.
void add_header_line(Headers& headers, std::string_view line);

}  // namespace quarv::http

// The HTTP client on WinHTTP. WinHTTP limits each step (resolve, connect,
// send, receive) but has no limit for the whole exchange, so requests run
// asynchronously underneath: every step is waited for with what is left of the
// overall time, and a request still going at the deadline is closed, which
// cancels it. One session serves every thread; each request has its own
// connection and closes it (no keep-alive, cookies or redirects).
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/http.h"
#include "base/wide_win.h"

namespace quarv::http {
namespace {

using Clock = std::chrono::steady_clock;

// The failure's kind, as the libcurl client names it, and a fixed text for
// the code. WinHTTP's own message texts are not used: they are not ours to
// keep free of the address.
std::string describe(DWORD code) {
  struct Known {
    DWORD code;
    const char* kind;
    const char* text;
  };
  static constexpr Known known[] = {
      {ERROR_WINHTTP_TIMEOUT, "timed out", "no answer within the time allowed"},
      {ERROR_WINHTTP_NAME_NOT_RESOLVED, "could not find the server", "the name did not resolve"},
      {ERROR_WINHTTP_CANNOT_CONNECT, "could not connect", "the server refused or did not answer"},
      {ERROR_WINHTTP_CONNECTION_ERROR, "connection broken", "the connection was reset or closed"},
      {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "connection broken", "the answer could not be read"},
      {ERROR_WINHTTP_SECURE_FAILURE, "secure connection failed", "the certificate was not accepted"},
      {ERROR_WINHTTP_SECURE_INVALID_CA, "secure connection failed", "the certificate's issuer is not trusted"},
      {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "secure connection failed", "the certificate is for another name"},
      {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "secure connection failed", "the certificate has expired"},
      {ERROR_WINHTTP_SECURE_INVALID_CERT, "secure connection failed", "the certificate is not valid"},
      {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "secure connection failed", "the secure channel failed"},
      {ERROR_WINHTTP_INVALID_URL, "bad address", "the address could not be read"},
      {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "bad address", "only plain and secure web addresses are sent"},
      {ERROR_NOT_ENOUGH_MEMORY, "request failed", "out of memory"},
  };
  if (code == ERROR_WINHTTP_OPERATION_CANCELLED) return "cancelled";
  for (const auto& k : known)
    if (k.code == code) return std::string(k.kind) + ": " + k.text + " (Windows error " + std::to_string(code) + ")";
  return "request failed: Windows error " + std::to_string(code);
}

struct HandleCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A request's state that WinHTTP's callback writes. The callback can still
// run after send() has given up at the deadline, up to the moment WinHTTP
// says the handle is closing, so it owns a share of the state until then; the
// body it sends from and the buffer it reads into live here for that reason.
struct Exchange {
  HANDLE step_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // the request is going out
  DWORD error = 0;  // of the step just waited for; 0 when it went well
  DWORD count = 0;  // bytes read by it
  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(PIECE_BYTES);

  ~Exchange() {
    if (step_done) CloseHandle(step_done);
    if (connected) CloseHandle(connected);
  }
};
using Share = std::shared_ptr<Exchange>;

// WinHTTP calls this on its own threads, and on ours; nothing may throw here.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) noexcept {
  auto* share = reinterpret_cast<Share*>(context);
  if (!share) return;
  Exchange& x = **share;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST: SetEvent(x.connected); break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: SetEvent(x.step_done); break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      x.count = length;
      SetEvent(x.step_done);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      x.error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      if (x.error == 0) x.error = ERROR_WINHTTP_INTERNAL_ERROR;
      SetEvent(x.step_done);
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: delete share; break;  // the last call for the handle
    default: break;
  }
}

// The overall deadline and the connect limit inside it, in milliseconds left
// for WinHTTP's waits and ours.
class Limits {
 public:
  explicit Limits(const Request& r)
      : start_(Clock::now()), connect_(r.connect_timeout), overall_(r.timeout), cancel_(r.cancel) {}

  bool cancellable() const { return cancel_ != nullptr; }
  bool cancelled() const { return cancel_ && *cancel_; }

  bool expired() const { return overall_ > 0 && left(overall_) <= 0; }
  DWORD overall_ms() const { return overall_ > 0 ? ms(left(overall_)) : INFINITE; }
  // Until the connection stands: the connect limit when it is the nearer one.
  DWORD connect_ms() const {
    if (connect_ <= 0) return overall_ms();
    return std::min(ms(left(connect_)), overall_ms());
  }
  // WinHTTP's own limits for each step, none later than ours.
  bool apply(HINTERNET request) const {
    int connect = as_int(connect_ms()), overall = as_int(overall_ms());
    DWORD response = overall == -1 ? INFINITE : DWORD(overall);
    return WinHttpSetTimeouts(request, connect, connect, overall, overall) &&
           WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof response);
  }

 private:
  double left(double limit) const {
    return limit - std::chrono::duration<double>(Clock::now() - start_).count();
  }
  static DWORD ms(double seconds) { return seconds <= 0 ? 0 : DWORD(std::min(std::ceil(seconds * 1000), 4e9)); }
  // WinHTTP reads 0 as no limit; ours is then already spent.
  static int as_int(DWORD ms) { return ms == INFINITE ? -1 : int(std::clamp<DWORD>(ms, 1, INT_MAX)); }

  Clock::time_point start_;
  double connect_, overall_;
  const std::atomic<bool>* cancel_;
};

// How long a cancellable request waits before it looks at the flag again,
// and what wait_any answers once it is set.
constexpr DWORD CANCEL_CHECK_MS = 50;
constexpr DWORD WAIT_CANCELLED = WAIT_FAILED - 1;

// WaitForMultipleObjects for at most `ms`, in short waits with a look at the
// flag between them when the request can be cancelled.
DWORD wait_any(const HANDLE* handles, DWORD count, DWORD ms, const Limits& limits) {
  if (!limits.cancellable()) return WaitForMultipleObjects(count, handles, FALSE, ms);
  auto end = Clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
  for (;;) {
    if (limits.cancelled()) return WAIT_CANCELLED;
    DWORD slice = CANCEL_CHECK_MS;
    if (ms != INFINITE) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      slice = DWORD(std::clamp<long long>(left, 0, CANCEL_CHECK_MS));
    }
    DWORD got = WaitForMultipleObjects(count, handles, FALSE, slice);
    if (got != WAIT_TIMEOUT) return got;
    if (ms != INFINITE && Clock::now() >= end) return WAIT_TIMEOUT;
  }
}

// Waits for the step just started; its error, ERROR_WINHTTP_TIMEOUT when
// the time ran out first.
DWORD finish_step(Exchange& x, const Limits& limits) {
  DWORD got = wait_any(&x.step_done, 1, limits.overall_ms(), limits);
  if (got == WAIT_CANCELLED) return ERROR_WINHTTP_OPERATION_CANCELLED;
  if (got != WAIT_OBJECT_0) return ERROR_WINHTTP_TIMEOUT;
  return x.error;
}

// Sending includes connecting, which has the connect limit while it lasts.
DWORD finish_send(Exchange& x, const Limits& limits) {
  HANDLE either[] = {x.step_done, x.connected};
  DWORD got = wait_any(either, 2, limits.connect_ms(), limits);
  if (got == WAIT_CANCELLED) return ERROR_WINHTTP_OPERATION_CANCELLED;
  if (got == WAIT_OBJECT_0) return x.error;
  if (got != WAIT_OBJECT_0 + 1) return ERROR_WINHTTP_TIMEOUT;
  return finish_step(x, limits);
}

// Where a request goes, as WinHTTP takes it.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query
  bool secure = false;
};

std::string encode_beyond_ascii(std::string_view url) {
  static constexpr char hex[] = "0123456789ABCDEF";
  auto scheme_end = url.find("://");
  auto path_start = scheme_end == url.npos ? url.npos : url.find_first_of("/?", scheme_end + 3);
  std::string out(url.substr(0, path_start));
  if (path_start == url.npos) return out;
  for (unsigned char c : url.substr(path_start)) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Only http and https. Bytes past ASCII in the path and query go out
// percent-encoded; WinHTTP's own escaping is off, so the rest goes exactly as
// given. The fragment is not sent, as libcurl does not send it.
Result<Target> crack(std::string_view url) {
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7F; }))
    return fail("bad address: it holds a space or a control character");
  url = url.substr(0, url.find('#'));
  std::wstring text = wide::from_utf8(encode_beyond_ascii(url));
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(text.c_str(), DWORD(text.size()), 0, &parts)) return fail(describe(GetLastError()));
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return fail(describe(ERROR_WINHTTP_UNRECOGNIZED_SCHEME));
  if (parts.dwHostNameLength == 0) return fail(describe(ERROR_WINHTTP_INVALID_URL));
  Target t;
  t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  t.port = parts.nPort;
  t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  t.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (t.path.empty() || t.path.front() != L'/') t.path.insert(0, L"/");
  t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return t;
}

std::wstring header_block(const Headers& headers) {
  std::string block;
  for (const auto& [name, value] : headers) block += name + ": " + value + "\r\n";
  return wide::from_utf8(block);
}

// The answer's status and headers, once they have come.
Result<Response> read_head(HINTERNET request) {
  Response response;
  DWORD status = 0, size = sizeof status;
  DWORD query = WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER;
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return fail(describe(GetLastError()));
  response.status = int(status);

  size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return fail(describe(GetLastError()));
  raw.resize(size / sizeof(wchar_t));
  std::string block = wide::to_utf8(raw);
  for (std::size_t at = 0; at < block.size();) {
    std::size_t end = std::min(block.find("\r\n", at), block.size());
    add_header_line(response.headers, std::string_view(block).substr(at, end - at));
    at = end + 2;
  }
  return response;
}

// What takes the body's bytes, read by read (at most PIECE_BYTES each).
using Take = std::function<Result<void>(std::span<const std::uint8_t>)>;

Result<void> read_body(HINTERNET request, Exchange& x, const Limits& limits, const Response& head, bool head_only,
                       std::size_t max_body, const Take& take) {
  std::uint64_t received = 0;
  for (;;) {
    if (limits.expired()) return fail(describe(ERROR_WINHTTP_TIMEOUT));
    x.error = 0, x.count = 0;
    if (!WinHttpReadData(request, x.buffer.data(), DWORD(x.buffer.size()), nullptr))
      return fail(describe(GetLastError()));
    if (DWORD error = finish_step(x, limits)) return fail(describe(error));
    if (x.count == 0) break;
    if (max_body && x.count > max_body - received)
      return fail("answer too large: more than " + std::to_string(max_body) + " bytes");
    received += x.count;
    if (auto taken = take({x.buffer.data(), x.count}); !taken) return taken;
  }

  // WinHTTP may end a body cut short as if it were whole; libcurl would not.
  bool bodiless = head_only || head.status < 200 || head.status == 204 || head.status == 304;
  auto expected = content_length(head.headers);
  if (!bodiless && expected && !head.header("Transfer-Encoding") && received < *expected)
    return fail("connection broken: the answer ended early");
  return {};
}

class WinHttpClient final : public Client {
 public:
  WinHttpClient() {
    // The user's proxy settings where Windows offers them to WinHTTP (8.1 and
    // later), else WinHTTP's own configuration, which is direct unless an
    // administrator set one.
    session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session_)
      session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session_)
      open_error_ = "request failed: WinHTTP did not start (Windows error " + std::to_string(GetLastError()) + ")";
  }

  Result<Response> send(const Request& request) override { return exchange(request, nullptr); }
  Result<Response> stream(const Request& request, Receiver& into) override { return exchange(request, &into); }

 private:
  // A request on its way, its answer's headers come. The request's handle
  // closes before its connection's.
  struct Sent {
    Handle connection;
    Handle handle;
    std::shared_ptr<Exchange> x;
    Limits limits;
  };

  // The answer with its body, or for a stream with its body handed to `into`.
  Result<Response> exchange(const Request& request, Receiver* into) {
    auto sent = start(request);
    if (!sent) return fail(sent.error());
    auto response = read_head(sent->handle.get());
    if (!response) return response;
    if (into) {
      if (!success(response->status)) return fail(status_error(response->status));
      if (auto begun = into->begin(content_length(response->headers)); !begun) return fail(begun.error());
    }
    auto& body = response->body;
    auto take = [&](std::span<const std::uint8_t> bytes) -> Result<void> {
      if (into) return into->piece(bytes);
      body.insert(body.end(), bytes.begin(), bytes.end());
      return {};
    };
    auto read = read_body(sent->handle.get(), *sent->x, sent->limits, *response, request.method == "HEAD",
                          request.max_body, take);
    if (!read) return fail(read.error());
    return response;
  }

  Result<Sent> start(const Request& request) {
    if (auto checked = check_request(request); !checked) return fail(checked.error());
    auto target = crack(request.url);
    if (!target) return fail(target.error());
    if (!session_) return fail(open_error_);
    if (request.body.size() > MAXDWORD) return fail("request not sent: the body is too large");
    Sent sent{nullptr, nullptr, nullptr, Limits(request)};
    const Limits& limits = sent.limits;

    sent.connection.reset(WinHttpConnect(session_.get(), target->host.c_str(), target->port, 0));
    if (!sent.connection) return fail(describe(GetLastError()));
    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (target->secure) flags |= WINHTTP_FLAG_SECURE;
    sent.handle.reset(WinHttpOpenRequest(sent.connection.get(), wide::from_utf8(request.method).c_str(),
                                         target->path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!sent.handle) return fail(describe(GetLastError()));
    HINTERNET h = sent.handle.get();
    DWORD off = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_KEEP_ALIVE;
    if (!WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off) || !limits.apply(h))
      return fail(describe(GetLastError()));

    sent.x = std::make_shared<Exchange>();
    Exchange& x = *sent.x;
    if (!x.step_done || !x.connected) return fail(describe(GetLastError()));
    x.body = request.body;
    auto* share = new Share(sent.x);  // the callback's, until the handle closes
    auto context = reinterpret_cast<DWORD_PTR>(share);
    DWORD wanted = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_SEND_REQUEST |
                   WINHTTP_CALLBACK_FLAG_HANDLES;
    if (!WinHttpSetOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        WinHttpSetStatusCallback(h, on_status, wanted, 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      DWORD error = GetLastError();
      delete share;
      return fail(describe(error));
    }

    std::wstring headers = header_block(request.headers);
    auto size = DWORD(x.body.size());
    if (!WinHttpSendRequest(h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(), DWORD(-1),
                            size ? x.body.data() : WINHTTP_NO_REQUEST_DATA, size, size, context))
      return fail(describe(GetLastError()));
    if (DWORD error = finish_send(x, limits)) return fail(describe(error));
    if (limits.expired()) return fail(describe(ERROR_WINHTTP_TIMEOUT));
    if (!WinHttpReceiveResponse(h, nullptr)) return fail(describe(GetLastError()));
    if (DWORD error = finish_step(x, limits)) return fail(describe(error));
    return sent;
  }

  Handle session_;
  std::string open_error_;
};

}  // namespace

Client& default_client() {
  static WinHttpClient client;
  return client;
}

}  // namespace quarv::http

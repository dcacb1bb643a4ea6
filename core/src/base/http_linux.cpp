// The HTTP client on libcurl: one easy handle per request, so nothing is
// shared between threads and no connection outlives its call.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/http.h"

namespace quarv::http {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, CurlDeleter>;
using List = std::unique_ptr<curl_slist, CurlDeleter>;

// How long a cancellable transfer waits on its sockets before it looks at
// the flag again.
constexpr int CANCEL_CHECK_MS = 50;

// What the body callback fills: the response's body, or for a stream the
// receiver it hands the pieces to.
struct Answer {
  CURL* curl = nullptr;
  Response response;
  std::size_t max_body = 0;
  std::size_t received = 0;
  bool too_large = false;
  Receiver* into = nullptr;
  bool begun = false;
  std::optional<std::string> refused;  // why the stream stopped reading
};

// The failure's kind and libcurl's fixed text for its code. libcurl's error
// buffer is never used: it may name the host or the address.
std::string describe(CURLcode code) {
  const char* kind = "request failed";
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: kind = "could not find the server"; break;
    case CURLE_COULDNT_CONNECT: kind = "could not connect"; break;
    case CURLE_OPERATION_TIMEDOUT: kind = "timed out"; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: kind = "secure connection failed"; break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: kind = "connection broken"; break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: kind = "bad address"; break;
    case CURLE_ABORTED_BY_CALLBACK: return "cancelled";
    default: break;
  }
  return std::string(kind) + ": " + curl_easy_strerror(code);
}

// A stream's start, once the status and headers are in: only a success is
// read, and the receiver hears the announced length first.
void begin_stream(Answer& answer) {
  answer.begun = true;
  long status = 0;
  curl_easy_getinfo(answer.curl, CURLINFO_RESPONSE_CODE, &status);
  if (!success(int(status))) {
    answer.refused = status_error(int(status));
  } else if (auto begun = answer.into->begin(content_length(answer.response.headers)); !begun) {
    answer.refused = begun.error();
  }
}

// The bytes to the receiver in pieces of at most PIECE_BYTES; false when it
// refused them.
bool hand_over(Answer& answer, const std::uint8_t* data, std::size_t size) {
  if (!answer.begun) begin_stream(answer);
  for (std::size_t at = 0; !answer.refused && at < size; at += PIECE_BYTES) {
    auto taken = answer.into->piece({data + at, std::min(PIECE_BYTES, size - at)});
    if (!taken) answer.refused = taken.error();
  }
  return !answer.refused;
}

// libcurl calls these from C: nothing may throw out of them.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) noexcept {
  try {
    auto& answer = *static_cast<Answer*>(user);
    auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    if (answer.max_body && size * n > answer.max_body - answer.received) {
      answer.too_large = true;
      return 0;
    }
    answer.received += size * n;
    if (answer.into) return hand_over(answer, bytes, size * n) ? size * n : 0;
    answer.response.body.insert(answer.response.body.end(), bytes, bytes + size * n);
    return size * n;
  } catch (...) {
    return 0;  // libcurl ends the transfer with a write error
  }
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) noexcept {
  try {
    add_header_line(static_cast<Answer*>(user)->response.headers, std::string_view(data, size * n));
    return size * n;
  } catch (...) {
    return 0;
  }
}

// The request's header lines, with libcurl's own Content-Type for posts and
// its "Expect: 100-continue" (a second's wait on servers that ignore it)
// switched off unless the caller set them.
Result<List> header_list(const Request& request) {
  List list;
  auto add = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;  // the list is left as it was
    (void)list.release();
    list.reset(grown);
    return true;
  };
  bool ok = true;
  // "Name;" is libcurl's way of sending a header with an empty value.
  for (const auto& [name, value] : request.headers)
    ok = ok && add(value.empty() ? name + ";" : name + ": " + value);
  if (!find_header(request.headers, "Content-Type")) ok = ok && add("Content-Type:");
  if (!find_header(request.headers, "Expect")) ok = ok && add("Expect:");
  if (!ok) return fail("request not sent: out of memory");
  return list;
}

long milliseconds(double seconds) { return seconds > 0 ? long(std::ceil(seconds * 1000)) : 0; }

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The transfer as curl_easy_perform runs it, with a look at the flags between
// short waits on the sockets.
CURLcode perform_cancellable(CURL* c, const std::atomic<bool>* cancel, const std::atomic<bool>& closing) {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
    if (running == 0) {
      int left = 0;
      CURLMsg* message = curl_multi_info_read(multi.get(), &left);
      result = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_RECV_ERROR;
      break;
    }
    if ((cancel && *cancel) || closing) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, CANCEL_CHECK_MS, nullptr);
  }
  curl_multi_remove_handle(multi.get(), c);
  return result;
}

// OpenSSL tears itself down as the program exits, after the exit handlers
// the program registers: a sender thread (they are detached) still in the
// midst of a request then crashed the exit. So the client is closed first:
// the requests in flight are cut short and waited for, and none starts after.
class CurlClient final : public Client {
 public:
  CurlClient() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::atexit([] { static_cast<CurlClient&>(default_client()).close(); });
  }

  Result<Response> send(const Request& request) override { return counted(request, nullptr); }
  Result<Response> stream(const Request& request, Receiver& into) override { return counted(request, &into); }

 private:
  Result<Response> counted(const Request& request, Receiver* into) {
    {
      std::lock_guard lock(mutex_);
      if (closing_) return fail("request not sent: the program is ending");
      ++in_flight_;
    }
    Result<Response> answer = transfer(request, into);
    std::lock_guard lock(mutex_);
    if (--in_flight_ == 0) done_.notify_all();
    return answer;
  }

  // A transfer looks at the flag every CANCEL_CHECK_MS: the wait is short.
  void close() {
    std::unique_lock lock(mutex_);
    closing_ = true;
    done_.wait_for(lock, std::chrono::seconds(2), [&] { return in_flight_ == 0; });
  }

  Result<Response> transfer(const Request& request, Receiver* into) {
    if (auto checked = check_request(request); !checked) return fail(checked.error());
    auto headers = header_list(request);
    if (!headers) return fail(headers.error());
    Easy easy(curl_easy_init());
    if (!easy) return fail("request failed: could not start libcurl");
    CURL* c = easy.get();
    Answer answer;
    answer.curl = c;
    answer.max_body = request.max_body;
    answer.into = into;

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM, safe in threads
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.connect_timeout));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, milliseconds(request.timeout));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers->get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer);

    if (request.method == "HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && request.body.empty()) {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
      static const char nothing[] = "";
      const char* data = request.body.empty() ? nothing : reinterpret_cast<const char*>(request.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, data);
      if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    CURLcode code = perform_cancellable(c, request.cancel, closing_);
    if (answer.too_large) return fail(fmt::format("answer too large: more than {} bytes", request.max_body));
    if (code == CURLE_OK && into && !answer.begun) begin_stream(answer);  // an empty body calls no callback
    if (answer.refused) return fail(*answer.refused);
    if (code != CURLE_OK) return fail(describe(code));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    answer.response.status = int(status);
    return std::move(answer.response);
  }

  std::mutex mutex_;
  std::condition_variable done_;
  int in_flight_ = 0;
  std::atomic<bool> closing_{false};  // set under the lock, read by transfers without it
};

}  // namespace

// Never destroyed: detached sender threads may use it until the process ends.
Client& default_client() {
  static CurlClient& client = *new CurlClient;
  return client;
}

}  // namespace quarv::http

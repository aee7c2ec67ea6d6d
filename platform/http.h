// The HTTP client shared by every request of the program: proxy from the environment,
// redirects followed, a total time-out per request, answers bounded in size.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace vc {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  // The body: either bytes in memory or a file streamed as it is read (its length may not
  // be announced).
  std::string body;
  std::string bodyFile;
  // Bytes of the answer body kept at most; further bytes are not read.
  std::uint64_t maxAnswerBytes = 8 * 1024 * 1024;
  // When set, the answer body goes here piece by piece instead of into the answer;
  // returning false stops the transfer.
  std::function<bool(std::string_view)> onBody;
  // When set, asked about once a second while the request waits or runs; true stops it
  // (a Ctrl+C need not wait for a slow server).
  std::function<bool()> cancelled;
  // Total time for the request, zero for the client's own.
  std::chrono::milliseconds timeout{0};
  // Straight to the address, whatever the proxy settings (for servers on this PC).
  bool noProxy = false;
};

struct HttpAnswer {
  int status = 0;
  HttpHeaders headers;  // names lower-cased
  std::string body;
  bool cut = false;     // the body was longer than maxAnswerBytes

  // The first header of that (lower-case) name, empty when absent.
  std::string header(std::string_view name) const;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Fails only when no answer came (connection, name lookup, TLS, time-out, a stopped
  // transfer); every HTTP status is an answer. The error text names the method and the
  // address, then the cause, joined by ": ".
  [[nodiscard]] virtual Result<HttpAnswer> send(const HttpRequest& request) = 0;
};

// The start of a failure text: the method as a word ("Get", "Post") and the quoted
// address, then ": " for the cause.
std::string httpFailurePrefix(const HttpRequest& request);

// The platform's client with the given total time-out per request.
std::shared_ptr<HttpClient> newHttpClient(std::chrono::seconds totalTimeout);

// Form-style escaping of a query key or value (a blank becomes "+"), and the escaping of
// one path segment (a blank becomes "%20").
std::string queryEscape(std::string_view text);
std::string pathEscape(std::string_view text);

// key=value pairs joined by "&", sorted by key, each side query-escaped.
std::string encodeQuery(std::vector<std::pair<std::string, std::string>> pairs);

}  // namespace vc

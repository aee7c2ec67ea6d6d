// The HTTP client shared by every request of the program: proxy from the environment,
// redirects followed (credentials never to another address), a total time-out per request,
// answers bounded in size.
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
#include "platform/read_only_file.h"

namespace vc {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  // The body: either bytes in memory or a file streamed as it is read (its length may not
  // be announced): an opened file, or one the client opens by name (following links).
  std::string body;
  std::string bodyFile;
  std::shared_ptr<const ReadOnlyFile> bodyOpened;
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
  // Redirects are followed only on the address's own host and never from https to http;
  // any other redirect is the answer, with refusedRedirect set. For peers whose every
  // request carries a key (an exchange's header, a key in the query).
  bool stayOnHost = false;
};

struct HttpAnswer {
  int status = 0;
  HttpHeaders headers;  // names lower-cased
  std::string body;
  bool cut = false;  // the body was longer than maxAnswerBytes
  // The host of a redirect that stayOnHost kept the client from following; the answer is
  // that redirect (its body not read).
  std::string refusedRedirect;

  // The first header of that (lower-case) name, empty when absent.
  std::string header(std::string_view name) const;
};

// The file body of a request: the opened one, else the named one opened now; none without
// a file body.
[[nodiscard]] Result<std::shared_ptr<const ReadOnlyFile>> bodyFileOf(const HttpRequest& request);

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Fails only when no answer came (connection, name lookup, TLS, time-out, a stopped
  // transfer); every HTTP status is an answer. The error text names the method and the
  // address, then the cause, joined by ": ".
  [[nodiscard]] virtual Result<HttpAnswer> send(const HttpRequest& request) = 0;
};

// The sentence for a redirect that stayOnHost refused: "<peer> sent this PC to another
// address (<host>); nothing was sent there".
std::string refusedRedirectText(std::string_view peer, const HttpAnswer& answer);

// A redirect status (301, 302, 303, 307, 308).
bool isRedirectStatus(int status);

// One exchange with the server, no redirect followed; an answer with a redirect status and
// a Location header comes without its body.
using HttpExchange = std::function<Result<HttpAnswer>(const HttpRequest&)>;

// Sends the request through `exchange` and follows at most 10 redirects, none from https to
// http (that redirect is the answer). Authorization and Cookie headers go only to the
// address's own scheme, host and port: a redirect elsewhere is followed without them (or,
// with stayOnHost, not at all). A 303 continues as a GET without a body; the other
// redirects keep the method and the body.
[[nodiscard]] Result<HttpAnswer> followRedirects(const HttpRequest& request, const HttpExchange& exchange);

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

#include "download/fetch.h"

#include <fmt/format.h>
#include <simdjson.h>

#include "core/endpoints.h"
#include "platform/signals.h"

namespace vc {

Result<PeerAnswer> doJSON(HttpClient& http, HttpRequest request, std::string_view peer,
                          const JsonDecoder& decode) {
  // The body is gathered here rather than by the client, so that it carries simdjson's
  // padding and a Ctrl+C ends a long transfer at once.
  std::string body;
  request.cancelled = stopRequested;
  request.onBody = [&body](std::string_view piece) {
    if (stopRequested()) return false;
    std::size_t room = kMaxPageBytes - std::min<std::size_t>(body.size(), kMaxPageBytes);
    body.append(piece.substr(0, std::min(piece.size(), room)));
    return true;
  };
  // Every request of a source carries its key (in the query or a header).
  request.stayOnHost = true;
  auto answer = http.send(request);
  if (!answer) return fail(fmt::format("{}: {}", peer, answer.error().message));
  if (!answer->refusedRedirect.empty()) return fail(refusedRedirectText(peer, *answer));
  PeerAnswer peerAnswer{answer->status, answer->header("retry-after")};
  if (!decode) return peerAnswer;
  body.reserve(body.size() + simdjson::SIMDJSON_PADDING);
  std::string shown = body.substr(0, 80);
  bool decoded = decode(body);
  if (!decoded && answer->status < 300) return fail(fmt::format("{}: unexpected answer: {}", peer, shown));
  return peerAnswer;
}

Result<PeerAnswer> getJSON(HttpClient& http, const std::string& url, std::string_view peer,
                           const JsonDecoder& decode) {
  HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", userAgent()}};
  return doJSON(http, std::move(request), peer, decode);
}

namespace {

void replaceAll(std::string& text, std::string_view secret) {
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "…");
}

}  // namespace

std::string hideSecret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  replaceAll(text, secret);
  // Addresses in error texts carry the secret escaped for a query.
  std::string escaped = queryEscape(secret);
  if (escaped != secret) replaceAll(text, escaped);
  return text;
}

}  // namespace vc

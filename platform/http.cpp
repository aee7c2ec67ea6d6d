/*
 * Follows HTTP redirects around a callback that sends one request, and supplies the escaping and
 * message texts that go with requests. followRedirects works on a copy of the request, reads each
 * Location against the address that answered, and then goes on, returns the redirect itself or
 * fails. The copy changes from hop to hop, so credentials or a body once dropped stay dropped for
 * the rest of the chain.
 */
#include "platform/http.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/url.h"

namespace vc {

namespace {

constexpr int kMaxRedirects = 10;

std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The port of an address: the one it names, or its scheme's.
std::string portOf(const Url& url) {
  std::string_view host = url.host;
  // An IPv6 host such as "[::1]:8080" has colons inside its brackets; only a colon after the "]"
  // starts a port.
  auto bracket = host.rfind(']');
  auto colon = host.rfind(':');
  if (colon != host.npos && (bracket == host.npos || colon > bracket))
    return std::string(host.substr(colon + 1));
  return url.scheme == "https" ? "443" : "80";
}

// Whether a redirect from `from` to `to` stays with the same server: the same host name,
// no step down from https to http, and the same port unless the scheme steps up.
bool staysWithServer(const Url& from, const Url& to) {
  if (lowerAscii(from.hostname()) != lowerAscii(to.hostname())) return false;
  if (from.scheme == "https" && to.scheme != "https") return false;
  // A step up from http to https changes the port as a matter of course (80 to 443), so ports are
  // compared only between equal schemes.
  return from.scheme != to.scheme || portOf(from) == portOf(to);
}

std::string addressOf(const Url& url) {
  std::string text = url.scheme + "://" + url.host + (url.path.empty() ? "/" : url.path);
  if (!url.query.empty()) text += "?" + url.query;
  return text;
}

// The address a Location header points to, read against the address that answered.
std::optional<Url> resolveLocation(const std::string& current, std::string location) {
  // A value of blanks alone ends up empty: the first erase takes everything, and in the second
  // npos + 1 is 0.
  location.erase(0, location.find_first_not_of(" \t"));
  location.erase(location.find_last_not_of(" \t") + 1);
  // The part after "#" is never sent to a server.
  if (auto hash = location.find('#'); hash != std::string::npos) location.resize(hash);
  auto base = parseUrl(current);
  auto given = parseUrl(location);
  if (!base || !given) return std::nullopt;
  if (!given->scheme.empty()) return given;
  std::string origin = base->scheme + "://" + base->host;
  // Must come before the test for a single "/", which would match too: "//host/x" names a new host
  // and keeps only the scheme.
  if (location.starts_with("//")) return parseUrl(base->scheme + ":" + location);
  if (location.starts_with("/")) return parseUrl(origin + location);
  std::string path = base->path.empty() ? "/" : base->path;
  if (location.starts_with("?")) return parseUrl(origin + path + location);
  // A relative path replaces what follows the last slash: "c" read against "/a/b" gives "/a/c".
  return parseUrl(origin + path.substr(0, path.rfind('/') + 1) + location);
}

// The headers that prove who the user is, for the address they were given for only.
void dropCredentials(HttpHeaders& headers) {
  std::erase_if(headers, [](const auto& header) {
    std::string name = lowerAscii(header.first);
    return name == "authorization" || name == "cookie";
  });
}

// A 303 asks for the new address with a GET.
void seeOther(HttpRequest& hop) {
  // A HEAD request stays one; turned into a GET it would bring a body the caller didn't ask for.
  if (hop.method == "HEAD") return;
  hop.method = "GET";
  // The body can be given in three ways, and all are cleared, or the GET would still carry one.
  // Its content type goes with it.
  hop.body.clear();
  hop.bodyFile.clear();
  hop.bodyOpened.reset();
  std::erase_if(hop.headers, [](const auto& header) { return lowerAscii(header.first) == "content-type"; });
}

bool unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// Works byte by byte, so "é" in UTF-8 becomes "%C3%A9". A blank becomes "+" or "%20" depending on
// blankAsPlus.
std::string escape(std::string_view text, bool blankAsPlus) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (unreserved(c))
      out.push_back(static_cast<char>(c));
    else if (c == ' ' && blankAsPlus)
      out.push_back('+');
    else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string HttpAnswer::header(std::string_view name) const {
  // The match is exact, case included, and the first one wins. A missing header reads the same as
  // an empty one.
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return {};
}

bool isRedirectStatus(int status) {
  // Other 3xx answers, such as 304, are not followed and reach the caller as they are.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string refusedRedirectText(std::string_view peer, const HttpAnswer& answer) {
  return std::string(peer) + " sent this PC to another address (" + answer.refusedRedirect +
         "); nothing was sent there";
}

Result<HttpAnswer> followRedirects(const HttpRequest& request, const HttpExchange& exchange) {
  auto given = parseUrl(request.url);
  HttpRequest hop = request;
  for (int followed = 0;; ++followed) {
    auto answer = exchange(hop);
    // A failed exchange and a final answer both end the loop here.
    if (!answer || !isRedirectStatus(answer->status)) return answer;
    std::string location = answer->header("location");
    if (location.empty()) return answer;
    auto target = resolveLocation(hop.url, location);
    // Never from https back to plain http, where anyone on the way could read the request.
    bool fromHttps = parseUrl(hop.url).value_or(Url{}).scheme == "https";
    bool usable = target && !target->host.empty() &&
                  (target->scheme == "https" || (target->scheme == "http" && !fromHttps));
    // Measured against the first address, not the last hop: the credentials were given for that
    // one.
    bool staying = usable && given && staysWithServer(*given, *target);
    if (!staying && request.stayOnHost) {
      // Names the refused host, or the first 80 bytes of the header when no host can be read from
      // it.
      answer->refusedRedirect = target && !target->host.empty() ? target->host : location.substr(0, 80);
      return answer;
    }
    // Without stayOnHost, a target that can't be used is no error: the caller gets the redirect
    // answer itself.
    if (!usable) return answer;
    // `followed` counts the redirects already taken, so ten are followed and the eleventh fails.
    if (followed == kMaxRedirects)
      return fail(httpFailurePrefix(request) + "stopped after " + std::to_string(kMaxRedirects) +
                  " redirects");
    if (!staying) dropCredentials(hop.headers);
    // Only a 303 changes the method; the other redirects repeat method and body at the new
    // address.
    if (answer->status == 303) seeOther(hop);
    hop.url = addressOf(*target);
  }
}

// Only the first letter stays a capital: a GET gives Get "address": and an empty method counts as
// GET, so method[0] exists.
std::string httpFailurePrefix(const HttpRequest& request) {
  std::string method = request.method.empty() ? "GET" : request.method;
  std::transform(method.begin(), method.end(), method.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  method[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(method[0])));
  return method + " \"" + request.url + "\": ";
}

// A file already opened is used before a path is. A null pointer in a successful result means that
// the request has no body file.
Result<std::shared_ptr<const ReadOnlyFile>> bodyFileOf(const HttpRequest& request) {
  if (request.bodyOpened) return request.bodyOpened;
  if (request.bodyFile.empty()) return std::shared_ptr<const ReadOnlyFile>();
  auto opened = ReadOnlyFile::open(request.bodyFile, ReadOnlyFile::Links::Follow);
  if (!opened) return fail("can't read " + request.bodyFile);
  return std::make_shared<const ReadOnlyFile>(std::move(*opened));
}

std::string queryEscape(std::string_view text) {
  return escape(text, true);
}
std::string pathEscape(std::string_view text) {
  return escape(text, false);
}

// Sorted by key alone, and stably, so repeated keys keep their order: b=2, a=1, b=1 gives
// "a=1&b=2&b=1".
std::string encodeQuery(std::vector<std::pair<std::string, std::string>> pairs) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += queryEscape(key) + "=" + queryEscape(value);
  }
  return out;
}

}  // namespace vc

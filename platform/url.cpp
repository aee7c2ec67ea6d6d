#include "platform/url.h"

#include <algorithm>
#include <cctype>

namespace vc {

namespace {

bool validScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

bool hasControlCharacter(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

// For "[::1]:80" the bracket closes at 4, so the three characters from 1 on are taken: "::1". The
// bracket case comes first because an IPv6 address has colons of its own.
std::string Url::hostname() const {
  std::string_view h = host;
  if (!h.empty() && h.front() == '[') {
    auto close = h.find(']');
    return std::string(h.substr(1, close == std::string_view::npos ? h.npos : close - 1));
  }
  auto colon = h.rfind(':');
  if (colon != std::string_view::npos) h = h.substr(0, colon);
  return std::string(h);
}

std::optional<Url> parseUrl(std::string_view text) {
  if (hasControlCharacter(text)) return std::nullopt;
  Url url;
  auto fragment = text.find('#');
  if (fragment != text.npos) {
    url.fragment = text.substr(fragment + 1);
    text = text.substr(0, fragment);
  }
  auto colon = text.find(':');
  auto firstSlash = text.find('/');
  // A colon after the first slash belongs to the path: "a/b:c" has no scheme.
  if (colon != text.npos && (firstSlash == text.npos || colon < firstSlash) &&
      validScheme(text.substr(0, colon))) {
    url.scheme = text.substr(0, colon);
    std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    text = text.substr(colon + 1);
  } else if (colon == 0) {
    return std::nullopt;  // "://host": a missing scheme
  }
  auto question = text.find('?');
  if (question != text.npos) {
    url.query = text.substr(question + 1);
    text = text.substr(0, question);
  }
  if (text.starts_with("//")) {
    text = text.substr(2);
    auto slash = text.find('/');
    std::string_view authority = text.substr(0, slash);
    text = slash == text.npos ? std::string_view() : text.substr(slash);
    // The last "@" divides, so "a@b@host" gives the user "a@b" and the host "host".
    auto at = authority.rfind('@');
    if (at != authority.npos) {
      url.user = authority.substr(0, at);
      authority = authority.substr(at + 1);
    }
    if (authority.find_first_of(" \\") != authority.npos) return std::nullopt;
    url.host = authority;
  }
  url.path = text;
  return url;
}

}  // namespace vc

// A small URL parser for the addresses the program is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vc {

struct Url {
  std::string scheme;  // lower-cased
  std::string user;    // the user part before "@", if any
  std::string host;    // host with ":port", brackets of an IPv6 address kept
  std::string path;
  std::string query;  // without "?"
  std::string fragment;

  // The host without port and brackets.
  std::string hostname() const;
};

// Parses "scheme://[user@]host[:port][/path][?query][#fragment]". An address without
// "scheme:" (a bare host name) parses with an empty scheme and an empty host.
std::optional<Url> parseUrl(std::string_view text);

}  // namespace vc

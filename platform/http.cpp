#include "platform/http.h"

#include <algorithm>
#include <cctype>

namespace vc {

namespace {

bool unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

std::string escape(std::string_view text, bool blankAsPlus) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (unreserved(c)) out.push_back(static_cast<char>(c));
    else if (c == ' ' && blankAsPlus) out.push_back('+');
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
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return {};
}

std::string httpFailurePrefix(const HttpRequest& request) {
  std::string method = request.method.empty() ? "GET" : request.method;
  std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::tolower(c); });
  method[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(method[0])));
  return method + " \"" + request.url + "\": ";
}

std::string queryEscape(std::string_view text) { return escape(text, true); }
std::string pathEscape(std::string_view text) { return escape(text, false); }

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

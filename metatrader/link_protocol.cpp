/*
 * Reads key=value lines into a map; a line without a key is skipped, and the last of repeated keys
 * wins.
 */
#include "metatrader/link_protocol.h"

namespace vc::link {

std::map<std::string, std::string> kvParse(std::string_view text) {
  std::map<std::string, std::string> values;
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r') clean += c;
  std::string_view rest = clean;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // Only the first = splits the line, so a=b=c gives the key a the value b=c.
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    values[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
  }
  return values;
}

}  // namespace vc::link

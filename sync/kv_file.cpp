/*
 * Builds a map from key=value text, cutting each line from textLines at its first "=" and letting
 * later lines overwrite earlier ones.
 */
#include "sync/kv_file.h"

#include "core/text.h"
#include "sync/lines.h"

namespace vc {

std::map<std::string, std::string> kvParse(std::string_view text) {
  std::map<std::string, std::string> values;
  for (const std::string& line : textLines(withoutByteOrderMark(text))) {
    std::size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

}  // namespace vc

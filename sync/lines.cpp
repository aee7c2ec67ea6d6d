/*
 * Splits text into lines in one pass; empty text gives one empty line, and "a\n" gives two.
 */
#include "sync/lines.h"

namespace vc {

std::vector<std::string> textLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else if (c != '\r')
      lines.back().push_back(c);
  }
  return lines;
}

}  // namespace vc

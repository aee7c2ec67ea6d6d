/*
 * Sorts command words into flags and positional words in one pass; no input is an error.
 */
#include "core/flags.h"

#include "core/text.h"

namespace vc {

CommandLine parseFlags(const std::vector<std::string>& words) {
  CommandLine line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!word.starts_with("--")) {
      line.words.push_back(word);
      continue;
    }
    std::string name = word.substr(2);
    auto equals = name.find('=');
    // The first = ends the name, so --k=a=b sets k to a=b.
    if (equals != std::string::npos) {
      line.flags.set(toLower(name.substr(0, equals)), name.substr(equals + 1));
    } else if (i + 1 < words.size() && !words[i + 1].starts_with("--")) {
      // ++i consumes the value, which would otherwise become a positional word too.
      line.flags.set(toLower(name), words[++i]);
    } else {
      line.flags.set(toLower(name), "true");
    }
  }
  return line;
}

}  // namespace vc

// The command line after the command word: flags and positional words.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vc {

// Flag names are lower-cased; an absent flag reads as the empty text.
class Flags {
 public:
  void set(std::string name, std::string value) { values_[std::move(name)] = std::move(value); }
  std::string get(const std::string& name) const {
    auto found = values_.find(name);
    return found == values_.end() ? std::string() : found->second;
  }
  bool has(const std::string& name) const { return values_.count(name) != 0; }

 private:
  std::map<std::string, std::string> values_;
};

struct CommandLine {
  Flags flags;
  std::vector<std::string> words;  // positional words, in order, case kept
};

CommandLine parseFlags(const std::vector<std::string>& words);

}  // namespace vc

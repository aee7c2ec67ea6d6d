// Names of the link folder made of a prefix, an account's login and an ending, such as
// journal_<LOGIN>.json: the one test of that form for every kind of file.
#pragma once

#include <string_view>

namespace vc::link {

// `prefix`, one to twenty ASCII digits, `ending`; exactly, case and all.
inline bool isNumberedName(std::string_view name, std::string_view prefix, std::string_view ending) {
  if (!name.starts_with(prefix) || !name.ends_with(ending)) return false;
  if (name.size() < prefix.size() + ending.size() + 1) return false;
  std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - ending.size());
  return digits.size() <= 20 && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace vc::link

// Reading the decimal texts of market-data answers.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace vc {

// The whole text read as a decimal number; nothing for an empty or unreadable text.
inline std::optional<double> readDecimal(std::string_view text) {
  double number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace vc

// Whole texts read as numbers: the one reader of numbers in files, answers and forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vc {

// The whole text as a whole number; nothing for an empty text, any other character (blanks
// included) or a value out of range.
std::optional<std::int64_t> parseInteger(std::string_view text);

// The whole text as a finite decimal number ("1.5", "-2", "3e-4"); nothing for an empty text,
// any other character, or a value that is infinite or not a number, which JSON can't carry.
std::optional<double> parseDecimal(std::string_view text);

}  // namespace vc

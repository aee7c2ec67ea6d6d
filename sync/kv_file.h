// The reader of the add-on's key=value files (account and result files).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vc {

// Key to value for every line "key=value": a byte-order mark and CRs dropped, nothing
// trimmed, the value may hold further "=", a later key wins; lines without "=" or beginning
// with it are skipped.
std::map<std::string, std::string> kvParse(std::string_view text);

}  // namespace vc

// The IANA time-zone database: the system's where it has one, the program's own copy on
// Windows, which has none.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/error.h"

namespace vc {

// The offset east of UTC in seconds of the IANA zone `name` at `instant` (Unix seconds),
// or "unknown time zone %q".
[[nodiscard]] Result<std::int64_t> databaseOffset(std::string_view name, std::int64_t instant);

}  // namespace vc

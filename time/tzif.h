// Reading a zone of the IANA database in its compiled form (TZif, RFC 8536): the offset
// from UTC at an instant, including the POSIX rule at the end of the file that covers the
// years after its last listed transition.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vc {

// Seconds east of UTC at `instant` (Unix seconds); nothing when the bytes aren't TZif.
std::optional<std::int64_t> tzifOffset(std::string_view tzif, std::int64_t instant);

// Seconds east of UTC at `instant` under a POSIX TZ rule such as "EST5EDT,M3.2.0,M11.1.0";
// nothing when the rule can't be read.
std::optional<std::int64_t> posixRuleOffset(std::string_view rule, std::int64_t instant);

}  // namespace vc

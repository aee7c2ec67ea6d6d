// UTC dates and times as the download sources and the progress line write and read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

// YYYY-MM-DD hh:mm
std::string utcMinute(std::int64_t unixSeconds);
// YYYY-MM-DD hh:mm:ss
std::string utcSecond(std::int64_t unixSeconds);
// 2024-01-05T10:00:00Z
std::string utcRfc3339(std::int64_t unixSeconds);

// Unix seconds of a real calendar date written exactly YYYY-MM-DD, at 00:00:00 UTC.
std::optional<std::int64_t> parseUtcDate(std::string_view text);

}  // namespace vc

/*
 * Looks up a zone's offset through the date library and turns a standard exception thrown on the
 * way into an error value.
 */
#include "time/zone_database.h"

#include <date/tz.h>
#include <fmt/format.h>

#include <chrono>
#include <exception>

#include "core/text.h"

namespace vc {

Result<std::int64_t> databaseOffset(std::string_view name, std::int64_t instant) {
  try {
    const date::time_zone* zone = date::locate_zone(std::string(name));
    auto info = zone->get_info(date::sys_seconds{std::chrono::seconds{instant}});
    // This offset already includes daylight saving.
    return static_cast<std::int64_t>(info.offset.count());
  } catch (const std::exception&) {
    return fail(fmt::format("unknown time zone {}", quote(name)));
  }
}

}  // namespace vc

// Windows has no IANA database of its own: the zones are carried inside the program,
// compiled from the build machine's tzdata (cmake/VcZoneTable.cmake).
#include "time/zone_database.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "time/tzif.h"

namespace vc {

struct CarriedZone {
  const char* name;
  const char* begin;
  const char* end;
};
extern const CarriedZone kCarriedZones[];
extern const std::size_t kCarriedZoneCount;

Result<std::int64_t> databaseOffset(std::string_view name, std::int64_t instant) {
  const CarriedZone* end = kCarriedZones + kCarriedZoneCount;
  const CarriedZone* found = std::lower_bound(
      kCarriedZones, end, name,
      [](const CarriedZone& zone, std::string_view wanted) { return std::string_view(zone.name) < wanted; });
  if (found != end && std::string_view(found->name) == name) {
    if (auto offset = tzifOffset(
            std::string_view(found->begin, static_cast<std::size_t>(found->end - found->begin)), instant))
      return *offset;
  }
  return fail(fmt::format("unknown time zone {}", quote(name)));
}

}  // namespace vc

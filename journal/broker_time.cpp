/*
 * Names the broker's zone from its offset at a given instant, and turns broker times into UTC
 * text.
 */
#include "journal/broker_time.h"

#include <date/date.h>
#include <fmt/format.h>

#include <chrono>

#include "time/clock.h"
#include "time/zones.h"

namespace vc {

std::string zone(const mtJournal& journal, std::int64_t now) {
  // Written is on the broker's clock, so taking off Offset gives UTC; 0 means unknown.
  std::int64_t instant = journal.Written != 0 ? journal.Written - journal.Offset : now;
  return zoneFromOffset(journal.Offset, instant);
}

std::string isoUTC(std::int64_t wallSeconds, std::string_view zone) {
  auto utc = toUTC(wallSeconds, zone);
  return utcText(utc ? *utc : wallSeconds);
}

}  // namespace vc

#include "journal/broker_time.h"

#include <chrono>

#include <date/date.h>
#include <fmt/format.h>

#include "sync/zones.h"

namespace vc {

std::string zone(const mtJournal& journal, std::int64_t now) {
  std::int64_t instant = journal.Written != 0 ? journal.Written - journal.Offset : now;
  return zoneFromOffset(journal.Offset, instant);
}

std::string isoUTC(std::int64_t wallSeconds, std::string_view zone) {
  auto utc = toUTC(wallSeconds, zone);
  return utcText(utc ? *utc : wallSeconds);
}

std::string utcText(std::int64_t unixSeconds) {
  using namespace std::chrono;
  sys_seconds instant{seconds{unixSeconds}};
  auto day = floor<days>(instant);
  date::year_month_day ymd{day};
  date::hh_mm_ss<seconds> clock{instant - day};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count());
}

}  // namespace vc

#include "journal/broker_time.h"

#include <date/date.h>
#include <fmt/format.h>

#include <chrono>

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
  std::int64_t clock = (instant - day).count();
  int year = static_cast<int>(ymd.year());
  if (year < 0 || year > 9999)
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", year, static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()), clock / 3600, clock / 60 % 60, clock % 60);
  // Written by hand: this runs for every time of every trade.
  char text[] = "0000-00-00T00:00:00Z";
  auto put = [&text](int at, int digits, std::int64_t value) {
    for (int i = at + digits - 1; i >= at; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
  };
  put(0, 4, year);
  put(5, 2, static_cast<unsigned>(ymd.month()));
  put(8, 2, static_cast<unsigned>(ymd.day()));
  put(11, 2, clock / 3600);
  put(14, 2, clock / 60 % 60);
  put(17, 2, clock % 60);
  return std::string(text, 20);
}

}  // namespace vc

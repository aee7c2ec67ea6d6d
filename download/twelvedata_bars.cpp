/*
 * Downloads a candle series from Twelve Data page by page, from the end of the range back to its
 * start. Each answer is read into a SeriesPage, whose code and status decide whether to wait and
 * repeat, fail, or stop paging. The oldest bar of a page sets the end of the next request. The
 * pages are joined in time order at the end, and any failure on the way drops the bars already
 * received.
 */
#include "download/twelvedata_bars.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "core/numbers.h"
#include "download/fetch.h"
#include "download/slow_down.h"
#include "download/tidy.h"
#include "service/json_read.h"
#include "time/clock.h"
#include "time/zones.h"

namespace vc {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr int kPageValues = 5000;
// A request repeated after a wait counts as well.
constexpr int kMaxRequests = 400;

// The members of an answer that the download reads.
struct SeriesPage {
  std::string status;
  int code = 0;
  std::string message;
  // Entries received, including those left out of `bars` for an unreadable time.
  std::size_t values = 0;
  Bars bars;  // sorted by time
};

// A text that doesn't read as a decimal counts as 0, as with the volume of a forex pair.
double decimalOf(const json& object, const char* key) {
  return parseDecimal(textOf(object, key)).value_or(0);
}

// False only when the body isn't a JSON object. An object without values is still true, so that
// the caller can look at its status, code and message.
bool readSeries(const std::string& body, SeriesPage& page) {
  json answer = json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return false;
  page.status = textOf(answer, "status");
  page.message = textOf(answer, "message");
  if (auto code = answer.find("code"); code != answer.end() && code->is_number())
    page.code = code->get<int>();
  auto values = answer.find("values");
  if (values == answer.end() || !values->is_array()) return true;
  page.values = values->size();
  for (const json& value : *values) {
    if (!value.is_object()) continue;
    // The series is asked for in UTC, so its clock needs no zone step.
    auto time = parseClock(textOf(value, "datetime"));
    if (!time) continue;
    page.bars.push_back({*time, decimalOf(value, "open"), decimalOf(value, "high"), decimalOf(value, "low"),
                         decimalOf(value, "close"), decimalOf(value, "volume")});
  }
  // The caller takes front() as the oldest bar, so the order is set here whatever the server sent.
  // Being stable, the sort leaves copies of one time as received, which tidy needs to keep the
  // later one.
  std::stable_sort(page.bars.begin(), page.bars.end(), [](const bar& a, const bar& b) { return a.T < b.T; });
  return true;
}

// Twelve Data's limits are per minute, and on its free plan per day as well.
SlowDownRules twelveDataSlowDown() {
  SlowDownRules rules{.peer = "Twelve Data", .usualWait = std::chrono::seconds(61)};
  rules.sayWait = [](std::chrono::seconds wait) {
    // 61 s is the usual wait set above; a wait the server asks for itself, say 30 s, is said in
    // seconds.
    if (wait == 61s) return std::string("Twelve Data's per-minute limit: waiting a minute…");
    return fmt::format("Twelve Data's per-minute limit: waiting {} s…", wait.count());
  };
  return rules;
}

// The day's credits of the free plan are spent ("...run out of API credits for the day...");
// they come back at midnight UTC, so no wait of a minute helps.
bool dailyLimit(std::string_view message) {
  return message.find("for the day") != std::string_view::npos;
}

std::string dailyLimitText(std::int64_t now) {
  // Division drops the time of day: 1767300000 / 86400 is 20454, and 20455 * 86400 gives
  // 1767312000. Exactly at midnight the result is the following one.
  std::int64_t midnight = (now / 86400 + 1) * 86400;
  return fmt::format(
      "your Twelve Data key has used up today's requests. Twelve Data counts them again from midnight UTC: "
      "try again after {}",
      localClock(midnight));
}

}  // namespace

Result<std::string> twelveInterval(std::string_view timeframe) {
  // Keys keep their case, since 1m is a minute and 1M a month. std::less<> lets find take the
  // string_view without building a string.
  static const std::map<std::string, std::string, std::less<>> table = {
      {"1m", "1min"},  {"5m", "5min"},  {"15m", "15min"}, {"30m", "30min"}, {"45m", "45min"},
      {"1h", "1h"},    {"2h", "2h"},    {"4h", "4h"},     {"1D", "1day"},   {"1d", "1day"},
      {"1W", "1week"}, {"1w", "1week"}, {"1M", "1month"},
  };
  auto found = table.find(timeframe);
  if (found == table.end())
    return fail(
        fmt::format("Twelve Data has no {} candles: use 1m, 5m, 15m, 30m, 1h, 4h, 1D or 1W", timeframe));
  return found->second;
}

std::string twelveSymbol(std::string_view symbol) {
  // Capital letters only, so SPX500 with its digits is not split.
  static const std::regex pair("^[A-Z]{6}$");
  std::string text(symbol);
  if (!std::regex_match(text, pair)) return text;
  return text.substr(0, 3) + "/" + text.substr(3);
}

Result<Bars> twelveDataBars(const Source& source, const std::string& base, const std::string& symbol,
                            std::string_view timeframe, std::int64_t start, std::int64_t end,
                            const std::string& apiKey) {
  VC_TRY_ASSIGN(auto interval, twelveInterval(timeframe));
  std::vector<Bars> pages;  // newest first
  std::size_t total = 0;
  std::int64_t pageEnd = end;
  SlowDown slowDown(twelveDataSlowDown());
  for (int request = 0; request < kMaxRequests; ++request) {
    std::string query = encodeQuery({{"symbol", twelveSymbol(symbol)},
                                     {"interval", interval},
                                     {"outputsize", std::to_string(kPageValues)},
                                     {"timezone", "UTC"},
                                     {"start_date", utcSecond(start)},
                                     {"end_date", utcSecond(pageEnd)},
                                     {"apikey", apiKey}});
    // New for each request, so that no code or bars of the previous answer are left in it.
    SeriesPage page;
    auto began = source.clock();
    auto answer = getJSON(source.http, base + "/time_series?" + query, "Twelve Data",
                          [&page](std::string& body) { return readSeries(body, page); });
    // Looked at before the answer's error, so a stop during a failed request is reported as a
    // stop.
    if (downloadStopped()) return fail(kStoppedMessage);
    if (!answer) return fail(hideSecret(answer.error().message, apiKey));
    int status = answer->status;
    // The limit can come as a code in the body of an HTTP 200 answer, so both places are checked.
    if (page.code == 429 || status == 429) {
      if (dailyLimit(page.message)) return fail(dailyLimitText(source.unixNow()));
      VC_TRY(slowDown.wait(source, retryAfterSeconds(answer->retryAfter)));
      // pageEnd hasn't moved, so the same page is asked for again.
      continue;
    }
    if (page.status == "error") {
      // With nothing received yet, the same code is a real error and is reported below.
      if (page.code == 400 && total > 0) break;  // no older values
      if (page.code == 401 || page.code == 403)
        return fail("Twelve Data didn't accept that key (or your plan doesn't cover this symbol)");
      return fail(hideSecret("Twelve Data: " + page.message, apiKey));
    }
    // An error page that isn't Twelve Data's own would otherwise end a series early as if
    // it were complete.
    if (status >= 300) return fail(fmt::format("Twelve Data answered HTTP {}", status));
    slowDown.pageArrived();
    if (page.bars.empty()) break;
    // Read before the bars are moved into `pages`.
    std::int64_t oldest = page.bars.front().T;
    total += page.bars.size();
    pages.push_back(std::move(page.bars));
    source.progress.progress(total, oldest);
    // Fewer entries than asked for mean nothing older is left. The raw count is used, because a
    // full page with one unreadable time would otherwise look like the last.
    if (page.values < kPageValues || oldest <= start) break;
    if (pauseSince(source, began, 8s)) return fail(kStoppedMessage);
    // One second earlier, so the oldest bar isn't sent twice and each page ends before the
    // previous one.
    pageEnd = oldest - 1;
  }
  source.progress.finish();
  Bars bars;
  bars.reserve(total);
  // Each page rises in time but the newest came first; joined from the back they form one rising
  // list, which tidy can usually return without sorting.
  for (auto page = pages.rbegin(); page != pages.rend(); ++page)
    bars.insert(bars.end(), page->begin(), page->end());
  return tidy(std::move(bars));
}

}  // namespace vc

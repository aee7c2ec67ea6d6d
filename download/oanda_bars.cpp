/*
 * Downloads price candles from OANDA page by page and returns them as bars, or fails with a
 * message. The arguments are checked first; then each round of the loop in `oandaBars` sends one
 * request, lets `readCandles` append that page to the shared `bars`, and acts on the HTTP status.
 * `CandlePage` carries back what the bars alone can't tell: how many candles the answer held and
 * the time of the last one kept. From these the loop decides whether to stop or where the next
 * page begins.
 */
#include "download/oanda_bars.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "core/endpoints.h"
#include "core/numbers.h"
#include "core/text.h"
#include "download/fetch.h"
#include "download/slow_down.h"
#include "download/tidy.h"
#include "service/json_read.h"
#include "time/clock.h"

namespace vc {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Both the count asked for and the measure of a full page: an answer with fewer candles ends the
// download.
constexpr int kPageCandles = 5000;
// Repeats after a rate limit count towards this too.
constexpr int kMaxRequests = 2000;

// `candles` counts the whole array, skipped entries included, while `lastTime` moves only with
// kept candles. If none is kept it stays at the minimum, which the loop reads as the end.
struct CandlePage {
  std::string errorMessage;
  std::size_t candles = 0;
  std::int64_t lastTime = std::numeric_limits<std::int64_t>::min();
};

// Appends the candles that open by `end`, prices from the `component` object.
bool readCandles(const std::string& body, const char* component, std::int64_t end, Bars& out,
                 CandlePage& page) {
  json answer = json::parse(body, nullptr, false);
  // An object without candles still returns true below, so the error message of a refusal reaches
  // the caller.
  if (answer.is_discarded() || !answer.is_object()) return false;
  page.errorMessage = textOf(answer, "errorMessage");
  auto candles = answer.find("candles");
  if (candles == answer.end() || !candles->is_array()) return true;
  page.candles = candles->size();
  for (const json& candle : *candles) {
    if (!candle.is_object()) continue;
    auto time = parseDecimal(textOf(candle, "time"));
    auto whole = time ? wholeOf(*time) : std::nullopt;
    if (!whole) continue;
    std::int64_t t = *whole;
    // A request sets a start and a count but no end, so a page can run past the range. A candle
    // opening exactly at `end` is kept.
    if (t > end) continue;
    bar b{t};
    if (auto prices = candle.find(component); prices != candle.end() && prices->is_object()) {
      b.O = parseDecimal(textOf(*prices, "o")).value_or(0);
      b.H = parseDecimal(textOf(*prices, "h")).value_or(0);
      b.L = parseDecimal(textOf(*prices, "l")).value_or(0);
      b.C = parseDecimal(textOf(*prices, "c")).value_or(0);
    }
    if (auto volume = candle.find("volume"); volume != candle.end() && volume->is_number())
      b.V = volume->get<double>();
    out.push_back(b);
    page.lastTime = t;
  }
  return true;
}

}  // namespace

Result<std::string> oandaGranularity(std::string_view timeframe) {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"1m", "M1"}, {"5m", "M5"}, {"15m", "M15"}, {"30m", "M30"}, {"1h", "H1"}, {"2h", "H2"},
      {"4h", "H4"}, {"1D", "D"},  {"1d", "D"},    {"1W", "W"},    {"1w", "W"},
  };
  // `std::less<>` lets the map look up a `string_view` without building a string.
  auto found = table.find(timeframe);
  if (found == table.end())
    return fail(fmt::format("OANDA has no {} candles: use 1m, 5m, 15m, 30m, 1h, 4h, 1D or 1W", timeframe));
  return found->second;
}

std::string oandaInstrument(std::string_view symbol) {
  std::string name;
  for (char c : symbol)
    if (c != '/' && c != '_') name.push_back(c);
  name = toUpperAscii(name);
  // Only six characters are split: "eur/usd" becomes "EUR_USD", while "SPX500_USD" has nine left
  // and becomes "SPX500USD".
  if (name.size() != 6) return name;
  return name.substr(0, 3) + "_" + name.substr(3);
}

Result<Bars> oandaBars(const Source& source, const OandaAccounts& accounts, const std::string& symbol,
                       std::string_view timeframe, std::int64_t start, std::int64_t end,
                       const std::string& token, const std::string& account, std::string_view price) {
  VC_TRY_ASSIGN(auto granularity, oandaGranularity(timeframe));
  auto base = accounts.find(account);
  if (base == accounts.end()) return fail("--account has to be live or practice");
  std::string letter = toUpperAscii(price.empty() ? "M" : price);
  // The letter goes into the query and the component names the object read from each candle, so
  // the two have to match.
  const char* component = letter == "M" ? "mid" : letter == "B" ? "bid" : letter == "A" ? "ask" : nullptr;
  if (!component) return fail("--price has to be M (mid), B (bid) or A (ask)");

  std::string instrument = oandaInstrument(symbol);
  Bars bars;
  std::int64_t next = start;
  SlowDown slowDown({.peer = "OANDA", .usualWait = std::chrono::seconds(2)});
  for (int request = 0; next < end && request < kMaxRequests; ++request) {
    std::string query = encodeQuery({{"granularity", granularity},
                                     {"price", letter},
                                     {"from", utcText(next)},
                                     {"count", std::to_string(kPageCandles)}});
    HttpRequest ask;
    ask.url = base->second + "/v3/instruments/" + pathEscape(instrument) + "/candles?" + query;
    // The UNIX format makes times arrive as decimal seconds, which `readCandles` parses.
    ask.headers = {{"Authorization", "Bearer " + token},
                   {"Accept-Datetime-Format", "UNIX"},
                   {"User-Agent", userAgent()}};
    std::size_t before = bars.size();
    CandlePage page;
    auto began = source.clock();
    auto answer = doJSON(source.http, std::move(ask), "OANDA",
                         [&](std::string& body) { return readCandles(body, component, end, bars, page); });
    if (downloadStopped()) return fail(kStoppedMessage);
    if (!answer) return fail(hideSecret(answer.error().message, token));
    int status = answer->status;
    // The body is read whatever the status, so bars added by any answer but a 200 are taken out
    // again.
    if (status != 200) bars.resize(before);
    if (status == 200) {
      slowDown.pageArrived();
      if (!bars.empty()) source.progress.progress(bars.size(), bars.back().T);
      // The second test ends a full page that brought nothing new, such as one lying wholly after
      // `end`.
      if (page.candles < kPageCandles || page.lastTime <= next) break;
      if (pauseSince(source, began, 200ms)) return fail(kStoppedMessage);
      // One second on, so the last candle isn't sent twice: after 11:19:00 the next page starts
      // from 11:19:01.
      next = page.lastTime + 1;
    } else if (status == 400 || status == 404) {
      return fail(hideSecret(fmt::format("OANDA: {} (instrument {})",
                                         firstNonEmpty({page.errorMessage, "not found"}), instrument),
                             token));
    } else if (status == 401 || status == 403) {
      return fail("OANDA didn't accept that token. Check it, and use --account practice for a demo account");
    } else if (status == 429) {
      // `next` is unchanged, so the following round asks for the same page; a failed wait ends the
      // download.
      VC_TRY(slowDown.wait(source, retryAfterSeconds(answer->retryAfter)));
    } else {
      return fail(fmt::format("OANDA answered HTTP {}", status));
    }
  }
  source.progress.finish();
  return tidy(std::move(bars));
}

}  // namespace vc

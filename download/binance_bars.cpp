#include "download/binance_bars.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <map>

#include "core/numbers.h"
#include "download/fetch.h"
#include "download/range.h"
#include "download/slow_down.h"
#include "download/tidy.h"
#include "service/json_read.h"

namespace vc {

namespace {

using namespace std::chrono_literals;
namespace dom = simdjson::dom;

constexpr int kPageRows = 1000;

// A price or volume: a JSON number, or a JSON text holding one; anything else is 0.
double priceOf(dom::element value) {
  switch (value.type()) {
    case dom::element_type::DOUBLE:
      return value.get_double().value_unsafe();
    case dom::element_type::INT64:
      return static_cast<double>(value.get_int64().value_unsafe());
    case dom::element_type::UINT64:
      return static_cast<double>(value.get_uint64().value_unsafe());
    case dom::element_type::STRING:
      return parseDecimal(value.get_string().value_unsafe()).value_or(0);
    default:
      return 0;
  }
}

std::int64_t openTimeOf(dom::element value) {
  switch (value.type()) {
    case dom::element_type::INT64:
      return value.get_int64().value_unsafe();
    case dom::element_type::UINT64:
      return static_cast<std::int64_t>(value.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE:
      return wholeOf(value.get_double().value_unsafe()).value_or(0);
    default:
      return 0;
  }
}

// The "msg" of an error answer such as {"code":-1121,"msg":"Invalid symbol."}, at most
// a line long; empty when there is none.
std::string errorMessageOf(std::string& body) {
  static thread_local dom::parser parser;
  std::string_view message;
  if (parser.parse(body.data(), body.size(), false)["msg"].get_string().get(message)) return {};
  return std::string(message.substr(0, 200));
}

// 418 is Binance's ban of an address that went on asking during a 429; its Retry-After says
// how long the ban lasts. Without one, the shortest ban Binance gives is waited out.
SlowDownRules binanceSlowDown() {
  return {.peer = "Binance", .usualWait = std::chrono::seconds(30)};
}
constexpr std::chrono::seconds kShortestBan{120};

void reserveRest(Bars& bars, std::int64_t end, std::string_view timeframe) {
  auto length = tfSeconds(timeframe);
  if (length) bars.reserve(barsToReserve(bars.front().T, end, *length));
}

}  // namespace

std::size_t barsToReserve(std::int64_t firstBar, std::int64_t end, std::int64_t timeframeSeconds) {
  constexpr std::int64_t kMostBars = std::int64_t{1} << 20;
  if (timeframeSeconds <= 0 || end < firstBar) return 0;
  return static_cast<std::size_t>(std::min((end - firstBar) / timeframeSeconds + 1, kMostBars));
}

Result<std::string> binanceInterval(std::string_view timeframe) {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"1m", "1m"}, {"3m", "3m"}, {"5m", "5m"}, {"15m", "15m"}, {"30m", "30m"}, {"1h", "1h"},
      {"2h", "2h"}, {"4h", "4h"}, {"6h", "6h"}, {"8h", "8h"},   {"12h", "12h"}, {"1D", "1d"},
      {"1d", "1d"}, {"3D", "3d"}, {"1W", "1w"}, {"1w", "1w"},   {"1M", "1M"},
  };
  auto found = table.find(timeframe);
  if (found == table.end())
    return fail(fmt::format("Binance has no {} candles: use 1m, 5m, 15m, 30m, 1h, 4h, 1D or 1W", timeframe));
  return found->second;
}

bool readKlines(std::string& body, Bars& out, KlinePage& page) {
  // The DOM parser picks the fastest code for this processor at run time.
  static thread_local dom::parser parser;
  dom::array rows;
  if (parser.parse(body.data(), body.size(), false).get_array().get(rows)) return false;
  for (dom::element rowElement : rows) {
    dom::array row;
    if (rowElement.get_array().get(row)) return false;
    std::int64_t openMs = 0;
    bar b;
    std::size_t size = row.size();
    if (size > 0) openMs = openTimeOf(row.at(0).value_unsafe());
    ++page.rows;
    page.lastOpenMs = openMs;
    if (size < 6) continue;
    auto element = row.begin();
    ++element;
    b.O = priceOf(*element), ++element;
    b.H = priceOf(*element), ++element;
    b.L = priceOf(*element), ++element;
    b.C = priceOf(*element), ++element;
    b.V = priceOf(*element);
    b.T = openMs / 1000;
    out.push_back(b);
  }
  return true;
}

Result<Bars> binanceBars(const Source& source, const std::vector<std::string>& bases,
                         const std::string& symbol, std::string_view timeframe, std::int64_t start,
                         std::int64_t end) {
  auto interval = binanceInterval(timeframe);
  if (!interval) return fail(interval.error());
  std::int64_t startMs = start * 1000, endMs = end * 1000;
  std::size_t base = 0;
  Bars bars;
  SlowDown slowDown(binanceSlowDown());
  bool pagesCame = false;
  while (startMs <= endMs) {
    std::string url = fmt::format("{}/api/v3/klines?symbol={}&interval={}&startTime={}&endTime={}&limit={}",
                                  bases[base], queryEscape(symbol), *interval, startMs, endMs, kPageRows);
    std::size_t before = bars.size();
    KlinePage page;
    std::string message;
    auto began = source.clock();
    auto answer = getJSON(source.http, url, "Binance", [&](std::string& body) {
      if (readKlines(body, bars, page)) return true;
      message = errorMessageOf(body);
      return false;
    });
    if (downloadStopped()) return fail(kStoppedMessage);
    bool refused = !answer || answer->status == 451 || answer->status == 403;
    if (refused && base + 1 < bases.size()) {
      bars.resize(before);
      ++base;  // for this request and every later one
      continue;
    }
    if (!answer) return fail(answer.error());
    int status = answer->status;
    if (status != 200) bars.resize(before);
    if (status == 200) {
      slowDown.pageArrived();
      pagesCame = true;
      if (page.rows == 0 || page.lastOpenMs < startMs) break;
      source.progress.progress(bars.size(), bars.empty() ? start : bars.back().T);
      if (page.rows < kPageRows) break;
      // Room for the rest at once: growing a year of minutes would hold two copies.
      if (before == 0 && !bars.empty()) reserveRest(bars, end, timeframe);
      startMs = page.lastOpenMs + 1;
      if (startMs > endMs) break;  // no page follows, so nothing to wait for
      if (pauseSince(source, began, 250ms)) return fail(kStoppedMessage);
    } else if (status == 400) {
      // Once pages have come, the symbol is known: the refusal is about something else.
      if (!pagesCame) return fail(fmt::format("Binance doesn't know {} (try BTCUSDT, ETHUSDT…)", symbol));
      if (message.empty()) return fail("Binance answered HTTP 400");
      return fail("Binance: " + message);
    } else if (status == 418 || status == 429) {
      auto asked = retryAfterSeconds(answer->retryAfter);
      if (!asked && status == 418) asked = kShortestBan;
      VC_TRY(slowDown.wait(source, asked));
    } else {
      return fail(fmt::format("Binance answered HTTP {}", status));
    }
  }
  source.progress.finish();
  return tidy(std::move(bars));
}

}  // namespace vc

#include "download/binance_bars.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <map>

#include "cmd/numbers.h"
#include "download/fetch.h"
#include "download/range.h"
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

}  // namespace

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
  // Room for the whole range at once: growing a year of minutes would hold two copies.
  if (auto length = tfSeconds(timeframe); length && *length > 0)
    bars.reserve(static_cast<std::size_t>(std::min<std::int64_t>((end - start) / *length + 1, 10'000'000)));
  while (startMs <= endMs) {
    std::string url = fmt::format("{}/api/v3/klines?symbol={}&interval={}&startTime={}&endTime={}&limit={}",
                                  bases[base], queryEscape(symbol), *interval, startMs, endMs, kPageRows);
    std::size_t before = bars.size();
    KlinePage page;
    auto status =
        getJSON(source.http, url, "Binance", [&](std::string& body) { return readKlines(body, bars, page); });
    if (downloadStopped()) return fail(kStoppedMessage);
    bool refused = !status || *status == 451 || *status == 403;
    if (refused && base + 1 < bases.size()) {
      bars.resize(before);
      ++base;  // for this request and every later one
      continue;
    }
    if (!status) return fail(status.error());
    if (*status != 200) bars.resize(before);
    if (*status == 200) {
      if (page.rows == 0 || page.lastOpenMs < startMs) break;
      source.progress.progress(bars.size(), bars.empty() ? start : bars.back().T);
      if (page.rows < kPageRows) break;
      if (source.pause(250ms)) return fail(kStoppedMessage);
      startMs = page.lastOpenMs + 1;
    } else if (*status == 400) {
      return fail(fmt::format("Binance doesn't know {} (try BTCUSDT, ETHUSDT…)", symbol));
    } else if (*status == 418 || *status == 429) {
      if (source.pause(30s)) return fail(kStoppedMessage);
    } else {
      return fail(fmt::format("Binance answered HTTP {}", *status));
    }
  }
  source.progress.finish();
  return tidy(std::move(bars));
}

}  // namespace vc

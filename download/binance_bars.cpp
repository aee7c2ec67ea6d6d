#include "download/binance_bars.h"

#include <simdjson.h>

#include <map>

#include <fmt/format.h>

#include "download/decimal.h"
#include "download/fetch.h"
#include "download/tidy.h"

namespace vc {

namespace {

using namespace std::chrono_literals;
namespace od = simdjson::ondemand;

constexpr int kPageRows = 1000;

// A price or volume: a JSON number, or a JSON text holding one; anything else is 0.
double priceOf(od::value value) {
  od::json_type type;
  if (value.type().get(type)) return 0;
  if (type == od::json_type::number) {
    double number = 0;
    return value.get_double().get(number) ? 0 : number;
  }
  if (type == od::json_type::string) {
    std::string_view text;
    if (value.get_string().get(text)) return 0;
    return readDecimal(text).value_or(0);
  }
  return 0;
}

std::int64_t openTimeOf(od::value value) {
  od::json_type type;
  if (value.type().get(type) || type != od::json_type::number) return 0;
  std::int64_t whole = 0;
  if (!value.get_int64().get(whole)) return whole;
  double number = 0;
  return value.get_double().get(number) ? 0 : static_cast<std::int64_t>(number);
}

}  // namespace

Result<std::string> binanceInterval(std::string_view timeframe) {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"1m", "1m"},   {"3m", "3m"}, {"5m", "5m"}, {"15m", "15m"}, {"30m", "30m"}, {"1h", "1h"},
      {"2h", "2h"},   {"4h", "4h"}, {"6h", "6h"}, {"8h", "8h"},   {"12h", "12h"}, {"1D", "1d"},
      {"1d", "1d"},   {"3D", "3d"}, {"1W", "1w"}, {"1w", "1w"},   {"1M", "1M"},
  };
  auto found = table.find(timeframe);
  if (found == table.end())
    return fail(fmt::format("Binance has no {} candles: use 1m, 5m, 15m, 30m, 1h, 4h, 1D or 1W", timeframe));
  return found->second;
}

bool readKlines(std::string& body, Bars& out, KlinePage& page) {
  static thread_local od::parser parser;
  od::document document;
  if (parser.iterate(simdjson::padded_string_view(body.data(), body.size(), body.capacity())).get(document))
    return false;
  od::array rows;
  if (document.get_array().get(rows)) return false;
  for (auto rowResult : rows) {
    od::array row;
    if (rowResult.get_array().get(row)) return false;
    bar b;
    std::int64_t openMs = 0;
    int element = 0;
    for (auto elementResult : row) {
      od::value value;
      if (elementResult.get(value)) return false;
      switch (element++) {
        case 0: openMs = openTimeOf(value); break;
        case 1: b.O = priceOf(value); break;
        case 2: b.H = priceOf(value); break;
        case 3: b.L = priceOf(value); break;
        case 4: b.C = priceOf(value); break;
        case 5: b.V = priceOf(value); break;
        default: break;  // further elements are skipped by the iteration
      }
    }
    ++page.rows;
    page.lastOpenMs = openMs;
    if (element < 6) continue;
    b.T = openMs / 1000;
    out.push_back(b);
  }
  return true;
}

Result<Bars> binanceBars(const Source& source, const std::vector<std::string>& bases, const std::string& symbol,
                         std::string_view timeframe, std::int64_t start, std::int64_t end) {
  auto interval = binanceInterval(timeframe);
  if (!interval) return fail(interval.error());
  std::int64_t startMs = start * 1000, endMs = end * 1000;
  std::size_t base = 0;
  Bars bars;
  while (startMs <= endMs) {
    std::string url = fmt::format("{}/api/v3/klines?symbol={}&interval={}&startTime={}&endTime={}&limit={}",
                                  bases[base], queryEscape(symbol), *interval, startMs, endMs, kPageRows);
    std::size_t before = bars.size();
    KlinePage page;
    auto status = getJSON(source.http, url, [&](std::string& body) { return readKlines(body, bars, page); });
    if (downloadStopped()) return fail(kStoppedMessage);
    bool refused = !status || *status == 451 || *status == 403;
    if (refused && base + 1 < bases.size()) {
      bars.resize(before);
      ++base;  // for this request and every later one
      continue;
    }
    if (!status) return fail("Binance: " + status.error().message);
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

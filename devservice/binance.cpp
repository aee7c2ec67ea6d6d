// The development service's stand-in for Binance's public candles, on a port of its own (the
// development build's Binance address), so that `get binance` works there: GET
// /api/v3/klines with candles made up for any symbol, in Binance's rows and pages.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "core/numbers.h"
#include "devservice/context.h"

namespace vc::dev {

namespace {

constexpr std::int64_t kDay = 86400;

// Length of a candle in seconds, or nothing for an unknown name. Case matters: "1m" is a minute
// and "1M" a month, here a flat 30 days.
std::optional<std::int64_t> intervalSeconds(const std::string& interval) {
  static const std::map<std::string, std::int64_t> table = {
      {"1m", 60},     {"3m", 180},  {"5m", 300},      {"15m", 900},     {"30m", 1800},
      {"1h", 3600},   {"2h", 7200}, {"4h", 14400},    {"6h", 21600},    {"8h", 28800},
      {"12h", 43200}, {"1d", kDay}, {"3d", 3 * kDay}, {"1w", 7 * kDay}, {"1M", 30 * kDay},
  };
  auto found = table.find(interval);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

std::optional<std::int64_t> wholeNumber(const std::string& text) {
  // Eighteen digits always fit into 64 bits, whose limit has nineteen. Signs, spaces and decimal
  // points are turned away as well.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return parseInteger(text);
}

bool symbolOk(const std::string& symbol) {
  return !symbol.empty() && symbol.size() <= 20 && std::all_of(symbol.begin(), symbol.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// A price that wanders smoothly with time, a level of its own for each symbol.
double priceAt(double level, std::int64_t t) {
  double x = static_cast<double>(t);
  // The waves add up to at most 0.04 + 0.01 + 0.002, so a price stays within 5.2% of its level.
  // One wave takes about 6.3 days, 6.5 hours and 18 minutes respectively, which gives long and
  // short candles some movement.
  return level *
         (1 + 0.04 * std::sin(x / 86400.0) + 0.01 * std::sin(x / 3700.0) + 0.002 * std::sin(x / 170.0));
}

// Answers in the form Binance's clients expect, a numeric "code" with "msg", unlike sendError()
// for the service's own routes.
void refuse(httplib::Response& res, int status, int code, const std::string& message) {
  sendJson(res, status, {{"code", code}, {"msg", message}});
}

void klines(const httplib::Request& req, httplib::Response& res) {
  std::string symbol = req.get_param_value("symbol");
  if (symbol.empty())
    return refuse(res, 400, -1102,
                  "Mandatory parameter 'symbol' was not sent, was empty/null, or malformed.");
  if (!symbolOk(symbol)) return refuse(res, 400, -1121, "Invalid symbol.");
  auto length = intervalSeconds(req.get_param_value("interval"));
  if (!length) return refuse(res, 400, -1120, "Invalid interval.");
  // A limit that isn't a whole number becomes 0 and is refused by the range check below; only a
  // missing one means 500.
  std::int64_t limit = req.has_param("limit") ? wholeNumber(req.get_param_value("limit")).value_or(0) : 500;
  if (limit < 1 || limit > 1000) return refuse(res, 400, -1130, "Invalid data sent for a parameter.");
  std::int64_t now = nowSeconds();
  // A missing or unreadable start means the epoch, a missing or unreadable end means now.
  std::int64_t fromMs = wholeNumber(req.get_param_value("startTime")).value_or(0);
  std::int64_t toMs = wholeNumber(req.get_param_value("endTime")).value_or(now * 1000);

  // Between 20 and 50019, and the same for a symbol on each request while the program runs.
  double level = 20 + static_cast<double>(std::hash<std::string>{}(symbol) % 50000);
  // Weeks open on Mondays, four days after the epoch's Thursday.
  std::int64_t offset = *length == 7 * kDay ? 4 * kDay : 0;
  // Milliseconds round up to whole seconds, 1001 to 2, so that no candle opens before the asked
  // start.
  std::int64_t from = (fromMs + 999) / 1000;
  // The first opening time at or after the start. For hours, 3601 gives (3601 + 3599) / 3600 = 2
  // and so 7200. For weeks the grid is moved by the offset: 345601 lies one second past the first
  // Monday and gives 604800 + 345600 = 950400.
  std::int64_t t = from - offset <= 0 ? offset : ((from - offset + *length - 1) / *length) * *length + offset;
  fmt::memory_buffer out;
  out.push_back('[');
  // The end time is inclusive, and the candle still running now is part of the answer.
  for (int rows = 0; rows < limit && t * 1000 <= toMs && t <= now; t += *length, ++rows) {
    // The price depends on time alone, so each close equals the next candle's open, across pages
    // too.
    double open = priceAt(level, t), close = priceAt(level, t + *length);
    double high = std::max(open, close) * 1.001, low = std::min(open, close) * 0.999;
    // From 10 to below 100, worked out from the candle's time so that asking again gives the same
    // volume.
    double volume = 10 + std::fmod(static_cast<double>(t / *length) * 7.31, 90.0);
    if (rows) out.push_back(',');
    // A candle ends one millisecond before the next opens: the hour from 7200 has 7200000 and
    // 10799999. Prices and volumes are strings with eight decimals.
    fmt::format_to(
        std::back_inserter(out),
        R"([{},"{:.8f}","{:.8f}","{:.8f}","{:.8f}","{:.8f}",{},"{:.8f}",{},"{:.8f}","{:.8f}","0"])", t * 1000,
        open, high, low, close, volume, (t + *length) * 1000 - 1, volume * close, 100 + rows, volume / 2,
        volume * close / 2);
  }
  out.push_back(']');
  res.set_content(fmt::to_string(out), "application/json");
}

}  // namespace

void addBinanceRoutes(httplib::Server& server) {
  server.Get("/api/v3/klines", klines);
}

}  // namespace vc::dev

/*
 * Gives a simulated terminal its starting prices and times, and tracks whose context the MQL
 * functions act on. makeSymbol fills a symbol from one price and takes its history from makeBars,
 * with the derived prices rounded to the symbol's digits. The context is a thread-local pointer
 * that EventScope sets and puts back, so current() and setError() work only on a thread where a
 * scope is alive; elsewhere current() aborts the process.
 */
#include "testing/mql/terminal.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "testing/mql/context.h"

namespace vc::mqlrt {

namespace {

double roundTo(double value, int digits) {
  double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

thread_local mql_context* running = nullptr;

}  // namespace

// With price 1.1 and 5 digits, bar 3 opens at 1.10003, with high 1.10006, low 1.10001 and close
// 1.10004. A count of zero or less gives no bars.
std::vector<Bar> makeBars(std::int64_t lastOpen, int count, double price, int digits, int periodSeconds) {
  std::vector<Bar> bars;
  double point = std::pow(10.0, -digits);
  for (int i = 0; i < count; ++i) {
    double open = roundTo(price + i * point, digits);
    bars.push_back({lastOpen - static_cast<std::int64_t>(count - 1 - i) * periodSeconds, open,
                    roundTo(open + 3 * point, digits), roundTo(open - 2 * point, digits),
                    roundTo(open + point, digits), 20 + i % 50, 0, 2});
  }
  return bars;
}

Symbol makeSymbol(const std::string& name, std::int64_t brokerNow, int bars, int digits, double price) {
  Symbol symbol;
  symbol.name = name;
  symbol.digits = digits;
  symbol.path = "Forex\\" + name;
  symbol.bid = price;
  symbol.ask = roundTo(price + 2 * std::pow(10.0, -digits), digits);
  // Minute bars open on whole minutes: at 1768000000 the remainder is 40, so the last bar opens at
  // 1767999960.
  symbol.bars = makeBars(brokerNow - brokerNow % 60, bars, price, digits);
  return symbol;
}

std::string wallTime(std::int64_t wallSeconds, bool seconds) {
  using namespace std::chrono;
  sys_seconds t{std::chrono::seconds(wallSeconds)};
  // floor, unlike a plain cast, rounds down for times before 1970 too, so the time of day is never
  // negative.
  auto day = floor<days>(t);
  year_month_day date{day};
  hh_mm_ss time{t - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d.%02u.%02u %02ld:%02ld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()));
  std::string out = text;
  if (seconds) {
    std::snprintf(text, sizeof text, ":%02ld", static_cast<long>(time.seconds().count()));
    out += text;
  }
  return out;
}

// The result points into `symbols`, so adding or removing symbols can leave it dangling.
Symbol* Terminal::findSymbol(const std::string& name) {
  for (auto& symbol : symbols)
    if (symbol.name == name) return &symbol;
  return nullptr;
}

mql_context& current() {
  if (!running) {
    std::fprintf(stderr, "an MQL function was called outside a program's event\n");
    std::abort();
  }
  return *running;
}

// Keeping the previous pointer lets scopes nest: when an inner one ends, the outer program's
// context is current again.
EventScope::EventScope(mql_context& context) : previous_(running) {
  running = &context;
}

EventScope::~EventScope() {
  running = previous_;
}

void setError(int code) {
  current().lastError = code;
}

}  // namespace vc::mqlrt

/*
 * Serves made-up candles over HTTP in the formats of Binance, Twelve Data and OANDA, so that a
 * downloader can be tested without the network. Each derived constructor registers its route and
 * then calls start(), which binds a port and runs the server on its own thread. A routed request
 * first passes through arrive(), which logs and numbers it and may answer it with a set answer or
 * a rate limit; otherwise the handler checks the parameters and writes a page of fakeCandle()
 * values. The log, the set answers, the hook and the redirect are shared between the test and the
 * server threads under one mutex.
 */
#include "testing/fake_markets.h"

#include <fmt/format.h>
#include <httplib.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>

#include "testing/fixed_port.h"

namespace vc::testing {

namespace {

constexpr std::int64_t kDay = 86400;

// Days since the epoch to weekday, 0 = Sunday (the epoch was a Thursday).
int weekday(std::int64_t t) {
  // Day 0 gives 11 % 7 = 4, a Thursday. Adding 11 rather than 4 keeps the sum positive when the
  // remainder is negative, for times before the epoch.
  return static_cast<int>(((t / kDay) % 7 + 11) % 7);
}

// Forex hours: closed from Friday 21:00 UTC to Sunday 21:00 UTC.
bool forexOpen(std::int64_t t) {
  std::int64_t hour = (t % kDay) / 3600;
  int day = weekday(t);
  if (day == 6) return false;
  if (day == 5 && hour >= 21) return false;
  if (day == 0 && hour < 21) return false;
  return true;
}

// Reads a whole decimal integer. Text left over after the digits, as in "12x", gives nullopt, and
// so does a value too large for long long, because stoll throws and the catch turns that into
// nullopt.
std::optional<std::int64_t> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t used = 0;
  try {
    long long value = std::stoll(text, &used);
    if (used != text.size()) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

// Days from 1970-01-01 to a civil date. Years are counted from March, so that a leap day falls at
// the end of its year and the month lengths follow one formula. For 1970-01-01 the year becomes
// 1969, era 4, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // For months after February the -3 is converted to unsigned and wraps, which still gives the
  // right sum: March becomes 0 and February 11.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int>(doe) - 719468;
}

// "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss" or "YYYY-MM-DDThh:mm:ssZ", UTC.
std::optional<std::int64_t> clock(const std::string& text) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (text.size() < 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d", &y, &mo, &d) != 3) return std::nullopt;
  // Offset 11 skips the separator unchecked, so a space and a "T" both work, and whatever follows
  // the seconds, such as "Z", is ignored. A text longer than a date must hold a full time, or the
  // whole text is refused.
  if (text.size() > 10 && std::sscanf(text.c_str() + 11, "%2d:%2d:%2d", &h, &mi, &s) != 3)
    return std::nullopt;
  return daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * kDay + h * 3600 + mi * 60 +
         s;
}

// The inverse of daysFromCivil(), with the same March-based years and 400-year eras. For t = 0,
// doe is 135080, yoe 369, doy 306 and mp 10, which gives day 1 of month 1; January and February
// then add the year back, 1969 + 1 = 1970.
std::string dayText(std::int64_t t) {
  std::int64_t z = t / kDay + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return fmt::format("{:04}-{:02}-{:02}", y + (m <= 2), m, d);
}

// The date takes ten characters and the space one, so the time starts at index 11;
// FakeOanda::candles() cuts it out there.
std::string clockText(std::int64_t t) {
  std::int64_t s = t % kDay;
  return fmt::format("{} {:02}:{:02}:{:02}", dayText(t), s / 3600, s % 3600 / 60, s % 60);
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The first candle opening at or after `t`, for candles of `length` seconds that open at
// `offset` past multiples of their length.
std::int64_t alignUp(std::int64_t t, std::int64_t length, std::int64_t offset = 0) {
  std::int64_t shifted = t - offset;
  // Integer division truncates toward zero, which already rounds a negative value up, so the
  // length is added for the other case alone. With length 60, t = 100 gives index 2 and a candle
  // at 120, while t = 120 stays at 120.
  std::int64_t index = shifted >= 0 ? (shifted + length - 1) / length : shifted / length;
  return index * length + offset;
}

// A price with eight decimals, as Binance writes them ("42283.58000000").
std::string eight(double value) {
  char text[64];
  // to_chars writes no terminating null, so the string ends at the pointer it returns. The decimal
  // point is a dot in whatever locale the test runs.
  return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 8).ptr);
}

void json(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  // With a charset the server leaves the body uncompressed, as a busy test wants it.
  response.set_content(body, "application/json;charset=UTF-8");
}

}  // namespace

// Depends on nothing but its arguments, so a test can call it to get the values a download should
// contain. At time 0 with 60 seconds the base is 1.1 and the step 0, which gives open 1.1, close
// 1.1008, high 1.1011, low 1.0998 and volume 0.5.
FakeCandle fakeCandle(std::int64_t time, std::int64_t seconds) {
  // A slow wave with a small, time-dependent wiggle; rounded to 5 decimals like a quote.
  double base = 1.1 + 0.05 * std::sin(static_cast<double>(time) / (30.0 * kDay));
  // The candle's index modulo 17 gives a step from 0 to 0.0016. It is added to the open and taken
  // from the close, so remainders below 4 make rising candles and those above 4 falling ones.
  double step = static_cast<double>((time / seconds) % 17) / 10000.0;
  auto round5 = [](double v) { return std::round(v * 100000.0) / 100000.0; };
  double open = round5(base + step), close = round5(base + 0.0008 - step);
  // Both margins are taken from the larger and smaller of open and close, so high and low enclose
  // the candle's body whichever way it moves.
  double high = round5(std::max(open, close) + 0.0003), low = round5(std::min(open, close) - 0.0002);
  double volume = static_cast<double>((time / seconds) % 1000) + 0.5;
  return {time, open, high, low, close, volume};
}

// ---------------------------------------------------------------------------------------

FakeMarket::FakeMarket(int port) : server_(std::make_unique<httplib::Server>()), port_(port) {}

// Also covers a derived constructor that throws: the derived destructor doesn't run then, but this
// one does.
FakeMarket::~FakeMarket() {
  stop();
}

// May be called twice, as happens when a derived destructor calls it before the base destructor
// does; after the first call the thread is no longer joinable.
void FakeMarket::stop() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// Call it last in the derived constructor. The route has to be registered and the members set
// before the server thread can deliver a request to them.
void FakeMarket::start() {
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // Runs on a server thread while the test may be calling redirectTo(). A redirected request
    // ends here, before the route's handler and thus before arrive() can log or number it.
    std::lock_guard lock(mutex_);
    if (redirect_.empty()) return httplib::Server::HandlerResponse::Unhandled;
    response.set_redirect(redirect_ + request.target, 302);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Binding happens before the thread starts, so port() and url() hold the real port once the
  // constructor returns, also when port 0 asked for a free one.
  port_ = bindTestPort(*server_, port_);
  if (port_ <= 0) throw std::runtime_error("the fake market can't listen");
  // The loop below waits until the server runs, so that a stop() straight after construction finds
  // a running server to end and the join can't hang.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string FakeMarket::url() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

// Notes the request under the lock, copies what decides its answer, then runs the hook and answers
// without the lock. Requests are counted from 1 in order of arrival, and a set answer takes
// precedence over a rate limit for the same number. Requests to paths without a route don't come
// here and are not counted.
bool FakeMarket::arrive(const httplib::Request& request, httplib::Response& response) {
  std::function<void(int)> hook;
  int number;
  bool limited;
  std::optional<FakeAnswer> answer;
  std::string retryAfter;
  {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> params(request.params.begin(), request.params.end());
    std::string query;
    // The query is rebuilt from the parsed parameters, so the logged text may differ from the one
    // sent in order and escaping.
    for (const auto& [key, value] : params) query += (query.empty() ? "?" : "&") + key + "=" + value;
    log_.push_back(request.path + query);
    params_.push_back(std::move(params));
    // Taken after the push, so the first request is number 1, while param() counts the same
    // request as 0.
    number = static_cast<int>(log_.size());
    limited = limited_.count(number) != 0;
    if (auto found = answers_.find(number); found != answers_.end()) answer = found->second;
    retryAfter = retryAfter_;
    hook = hook_;
  }
  // The mutex is not recursive, so the hook must run outside the lock to be able to call
  // requests() or rateLimit(). This request's answer has been chosen by now; what the hook sets
  // applies to later ones.
  if (hook) hook(number);
  if (answer) {
    json(response, answer->status, answer->body);
    if (!answer->retryAfter.empty()) response.set_header("Retry-After", answer->retryAfter);
    return true;
  }
  if (!limited) return false;
  limitAnswer(response);
  if (!retryAfter.empty()) response.set_header("Retry-After", retryAfter);
  return true;
}

std::vector<std::string> FakeMarket::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t FakeMarket::requestCount() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

std::string FakeMarket::param(std::size_t request, const std::string& name) const {
  std::lock_guard lock(mutex_);
  // An index past the log, a missing parameter and an empty value all give an empty string, so
  // compare requestCount() first where the difference matters.
  if (request >= params_.size()) return {};
  for (const auto& [key, value] : params_[request])
    if (key == name) return value;
  return {};
}

// Replaces the earlier numbers and header together; an empty set ends the rate limiting.
void FakeMarket::rateLimit(std::set<int> numbers, std::string retryAfter) {
  std::lock_guard lock(mutex_);
  limited_ = std::move(numbers);
  retryAfter_ = std::move(retryAfter);
}

void FakeMarket::answerWith(std::set<int> numbers, FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  // Adds to the answers set before, unlike rateLimit(), and overwrites one already set for the
  // same number.
  for (int number : numbers) answers_[number] = answer;
}

void FakeMarket::onRequest(std::function<void(int)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void FakeMarket::redirectTo(std::string base) {
  std::lock_guard lock(mutex_);
  redirect_ = std::move(base);
}

// ---------------------------------------------------------------------------------------

namespace {

// Keys are case-sensitive: "1m" is a minute and "1M" a month, which counts as a fixed 30 days
// here. Unknown intervals give nullopt, which klines() turns into an error.
std::optional<std::int64_t> binanceSeconds(const std::string& interval) {
  static const std::map<std::string, std::int64_t> table = {
      {"1s", 1},    {"1m", 60},       {"3m", 180},      {"5m", 300},       {"15m", 900},  {"30m", 1800},
      {"1h", 3600}, {"2h", 7200},     {"4h", 14400},    {"6h", 21600},     {"8h", 28800}, {"12h", 43200},
      {"1d", kDay}, {"3d", 3 * kDay}, {"1w", 7 * kDay}, {"1M", 30 * kDay},
  };
  auto found = table.find(interval);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

}  // namespace

FakeBinanceKlines::FakeBinanceKlines(int port) : FakeMarket(port) {
  server_->Get("/api/v3/klines", [this](const httplib::Request& q, httplib::Response& r) { klines(q, r); });
  start();
}

void FakeBinanceKlines::refuseAll(int status) {
  refuse_ = status;
}
void FakeBinanceKlines::listedFrom(std::int64_t t) {
  listed_ = t;
}
// Zero, the initial value, leaves no gaps; klines() tests for it before taking the remainder,
// which would otherwise divide by zero.
void FakeBinanceKlines::dropEvery(std::int64_t every) {
  dropEvery_ = every;
}
// Zero stands for the system clock; set a time to make the pages repeatable.
void FakeBinanceKlines::latest(std::int64_t t) {
  latest_ = t;
}

void FakeBinanceKlines::limitAnswer(httplib::Response& response) const {
  json(
      response, 429,
      R"({"code":-1003,"msg":"Too many requests; current limit of IP(127.0.0.1) is 6000 requests per minute. Please use the websocket for live updates to avoid polling the API."})");
}

// Checks run in a fixed order: set answers and rate limits, then refuseAll(), then symbol,
// interval and limit. Since arrive() comes first, refused and invalid requests are logged and
// numbered too.
void FakeBinanceKlines::klines(const httplib::Request& request, httplib::Response& response) {
  if (arrive(request, response)) return;
  if (refuse_ == 451)
    return json(
        response, 451,
        R"({"code":0,"msg":"Service unavailable from a restricted location according to 'b. Eligibility' in https://www.binance.com/en/terms. Please contact customer service if you believe you received this message in error."})");
  // Statuses other than 451 get an HTML page instead of JSON, so the client must cope with a body
  // it can't parse.
  if (refuse_ != 0) return json(response, refuse_, "<html><body><h1>403 Forbidden</h1></body></html>");
  std::string symbol = request.get_param_value("symbol");
  if (symbol.empty())
    return json(
        response, 400,
        R"({"code":-1102,"msg":"Mandatory parameter 'symbol' was not sent, was empty/null, or malformed."})");
  if (symbol != "BTCUSDT" && symbol != "ETHUSDT")
    return json(response, 400, R"({"code":-1121,"msg":"Invalid symbol."})");
  auto length = binanceSeconds(request.get_param_value("interval"));
  if (!length) return json(response, 400, R"({"code":-1120,"msg":"Invalid interval."})");
  // A missing or unreadable limit counts as 500; a readable one outside 1 to 1000 is an error.
  auto limit = number(request.get_param_value("limit")).value_or(500);
  if (limit < 1 || limit > 1000)
    return json(response, 400, R"({"code":-1130,"msg":"Invalid data sent for a parameter."})");
  std::int64_t latest = latest_ ? latest_ : nowSeconds();
  std::int64_t fromMs = number(request.get_param_value("startTime")).value_or(0);
  std::int64_t toMs = number(request.get_param_value("endTime")).value_or(latest * 1000);

  // Weeks open on Mondays, four days after the epoch's Thursday.
  std::int64_t offset = *length == 7 * kDay ? 4 * kDay : 0;
  // Milliseconds are rounded up, so that no candle opens before startTime: 60001 ms becomes 61 s,
  // and the next one-minute candle opens at 120 s. The listing time then moves the start forward
  // if it is later.
  std::int64_t secondsFrom = std::max((fromMs + 999) / 1000, listed_);
  fmt::memory_buffer out;
  out.push_back('[');
  int rows = 0;
  // Goes forward from the oldest candle. Both end times are inclusive, and rows counts written
  // candles, so a dropped one doesn't use up the limit and the page reaches further instead.
  for (std::int64_t t = alignUp(secondsFrom, *length, offset);
       rows < limit && t * 1000 <= toMs && t <= latest; t += *length) {
    // With dropEvery(10) and one-minute candles, those at 0, 600 and 1200 seconds are missing.
    if (dropEvery_ && (t / *length) % dropEvery_ == 0) continue;
    FakeCandle c = fakeCandle(t, *length);
    // The increment happens before the row is formatted, so the trade count 100 + rows starts at
    // 101.
    if (rows++) out.push_back(',');
    // Prices are scaled by 40000, so 1.1 becomes 44000. The closing time is one millisecond before
    // the next opening: a one-minute candle from 0 closes at 59999. The turnover is volume times
    // closing price, and the last two amounts are half of the volume and of the turnover.
    fmt::format_to(std::back_inserter(out), R"([{},"{}","{}","{}","{}","{}",{},"{}",{},"{}","{}","0"])",
                   t * 1000, eight(c.open * 40000), eight(c.high * 40000), eight(c.low * 40000),
                   eight(c.close * 40000), eight(c.volume), (t + *length) * 1000 - 1,
                   eight(c.volume * c.close * 40000), 100 + rows, eight(c.volume / 2),
                   eight(c.volume * c.close * 20000));
  }
  out.push_back(']');
  json(response, 200, fmt::to_string(out));
}

// ---------------------------------------------------------------------------------------

namespace {

std::optional<std::int64_t> twelveSeconds(const std::string& interval) {
  static const std::map<std::string, std::int64_t> table = {
      {"1min", 60}, {"5min", 300}, {"15min", 900}, {"30min", 1800},     {"45min", 2700},       {"1h", 3600},
      {"2h", 7200}, {"4h", 14400}, {"1day", kDay}, {"1week", 7 * kDay}, {"1month", 30 * kDay},
  };
  auto found = table.find(interval);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

}  // namespace

FakeTwelveData::FakeTwelveData(std::string apiKey, int port) : FakeMarket(port), key_(std::move(apiKey)) {
  server_->Get("/time_series", [this](const httplib::Request& q, httplib::Response& r) { series(q, r); });
  start();
}

void FakeTwelveData::earliest(std::int64_t t) {
  earliest_ = t;
}
void FakeTwelveData::latest(std::int64_t t) {
  latest_ = t;
}

// The HTTP status stays 200, so a client has to read the code in the body to notice the limit.
void FakeTwelveData::limitAnswer(httplib::Response& response) const {
  json(response, 200,
       R"({"code":429,"message":"You have run out of API credits for the current minute. 9 API credits were )"
       R"(used, with the current limit being 8. Wait for the next minute or consider switching to a higher )"
       R"(tier plan at https://twelvedata.com/pricing","status":"error"})");
}

// Walks back from the newest candle, so when outputsize cuts the page, the newest values remain
// and the client pages by moving end_date back.
void FakeTwelveData::series(const httplib::Request& request, httplib::Response& response) {
  // Twelve Data reports its errors in the body of an HTTP 200 answer.
  auto error = [&](int code, const std::string& message) {
    json(response, 200, fmt::format(R"({{"code":{},"message":"{}","status":"error"}})", code, message));
  };
  if (arrive(request, response)) return;
  if (request.get_param_value("apikey") != key_)
    return error(
        401,
        "**apikey** parameter is incorrect or not specified. You can get your free API key instantly "
        "following this link: https://twelvedata.com/apikey");
  std::string symbol = request.get_param_value("symbol");
  // Decides the trading hours, whether a volume is sent and the type named in the meta block.
  bool forex = symbol == "EUR/USD" || symbol == "XAU/USD";
  if (!forex && symbol != "AAPL")
    return error(
        400,
        "**symbol** or **figi** parameter is missing or invalid. Please provide a valid symbol according to "
        "API documentation: https://twelvedata.com/docs#reference-data");
  auto length = twelveSeconds(request.get_param_value("interval"));
  if (!length)
    return error(400,
                 "**interval** is not valid. Supported intervals: 1min, 5min, 15min, 30min, 45min, 1h, 2h, "
                 "4h, 8h, 1day, 1week, 1month");
  auto size = number(request.get_param_value("outputsize")).value_or(30);
  if (size < 1 || size > 5000) return error(400, "**outputsize** must be between 1 and 5000");
  if (request.get_param_value("timezone") != "UTC") return error(400, "this fake serves UTC only");
  std::int64_t latest = latest_ ? latest_ : nowSeconds();
  auto from = clock(request.get_param_value("start_date"));
  auto to = clock(request.get_param_value("end_date"));
  // Missing or unreadable dates fall back to the whole range, and given ones are clamped to it.
  // Both ends are inclusive.
  std::int64_t first = std::max(from.value_or(earliest_), earliest_);
  std::int64_t last = std::min(to.value_or(latest), latest);

  bool daily = *length >= kDay;
  fmt::memory_buffer values;
  int count = 0;
  // Starting at last - length + 1 makes alignUp() find the newest opening that is not after last:
  // with last = 100 and length 60, alignUp(41, 60) gives 60.
  for (std::int64_t t = alignUp(last - *length + 1, *length); count < size && t >= first; t -= *length) {
    if (t > last) continue;
    // Stocks skip both weekend days. Forex hours apply to intraday candles alone: a daily candle
    // is stamped at midnight, when a Sunday still counts as closed, and would be lost although
    // trading opens that evening.
    if (forex ? !forexOpen(t) && !daily : weekday(t) == 0 || weekday(t) == 6) continue;
    if (daily && weekday(t) == 6) continue;
    FakeCandle c = fakeCandle(t, *length);
    if (count++) values.push_back(',');
    std::string when = daily ? dayText(t) : clockText(t);
    fmt::format_to(std::back_inserter(values),
                   R"({{"datetime":"{}","open":"{:.5f}","high":"{:.5f}","low":"{:.5f}","close":"{:.5f}")",
                   when, c.open, c.high, c.low, c.close);
    // The cast drops the half that fakeCandle() adds, so 12.5 is sent as "12".
    if (!forex) fmt::format_to(std::back_inserter(values), R"(,"volume":"{}")", static_cast<long>(c.volume));
    values.push_back('}');
  }
  // An empty range is reported as an error, not as an empty list, so a client paging back meets
  // this answer when it passes the earliest value.
  if (count == 0)
    return error(400, "No data is available on the specified dates. Try setting different start/end dates.");
  json(
      response, 200,
      fmt::format(
          R"({{"meta":{{"symbol":"{}","interval":"{}","exchange_timezone":"UTC","type":"{}"}},"values":[{}],"status":"ok"}})",
          symbol, request.get_param_value("interval"), forex ? "Physical Currency" : "Common Stock",
          fmt::to_string(values)));
}

// ---------------------------------------------------------------------------------------

namespace {

std::optional<std::int64_t> oandaSeconds(const std::string& granularity) {
  static const std::map<std::string, std::int64_t> table = {
      {"S5", 5},    {"M1", 60},   {"M5", 300},   {"M15", 900}, {"M30", 1800},
      {"H1", 3600}, {"H2", 7200}, {"H4", 14400}, {"D", kDay},  {"W", 7 * kDay},
  };
  auto found = table.find(granularity);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

}  // namespace

FakeOanda::FakeOanda(std::string token, int port) : FakeMarket(port), token_(std::move(token)) {
  // The group captures the instrument, which candles() reads as matches[1]; it can't contain a
  // slash.
  server_->Get(R"(/v3/instruments/([^/]+)/candles)",
               [this](const httplib::Request& q, httplib::Response& r) { candles(q, r); });
  start();
}

void FakeOanda::latest(std::int64_t t) {
  latest_ = t;
}

void FakeOanda::limitAnswer(httplib::Response& response) const {
  json(response, 429, R"({"errorMessage":"Requests per second exceeded"})");
}

// Goes forward from `from`, skipping closed hours until count candles are written or latest is
// reached. Unlike series(), it reports errors through the HTTP status.
void FakeOanda::candles(const httplib::Request& request, httplib::Response& response) {
  auto error = [&](int status, const std::string& message) {
    json(response, status, fmt::format(R"({{"errorMessage":"{}"}})", message));
  };
  if (arrive(request, response)) return;
  if (request.get_header_value("Authorization") != "Bearer " + token_)
    return error(401, "Insufficient authorization to perform request.");
  std::string instrument = request.matches[1];
  if (instrument != "EUR_USD" && instrument != "GBP_USD" && instrument != "XAU_USD")
    return error(400, "Invalid value specified for 'instrument'");
  auto length = oandaSeconds(request.get_param_value("granularity"));
  if (!length) return error(400, "Invalid value specified for 'granularity'");
  auto count = number(request.get_param_value("count")).value_or(500);
  if (count < 1 || count > 5000) return error(400, "Maximum value for 'count' exceeded");
  std::string price = request.get_param_value("price");
  if (price.empty()) price = "M";
  // The letters may come in any order or be repeated, since the code below asks just whether each
  // one occurs.
  if (price.find_first_not_of("MBA") != std::string::npos)
    return error(400, "Invalid value specified for 'price'");
  std::string fromText = request.get_param_value("from");
  // Accepts Unix seconds, cut at the dot, or a date text, whatever format the header asks for in
  // the answer. An empty text takes the first branch and gives nullopt, so the next check must
  // tell a missing `from` from a malformed one.
  auto from = fromText.find_first_not_of("0123456789.") == std::string::npos
                  ? number(fromText.substr(0, fromText.find('.')))
                  : clock(fromText);
  if (!fromText.empty() && !from) return error(400, "Invalid value specified for 'from'");
  bool unix = request.get_header_value("Accept-Datetime-Format") == "UNIX";
  std::int64_t latest = latest_ ? latest_ : nowSeconds();

  // Daily candles open at 21:00 UTC (17:00 in New York), weekly ones on Sunday evening.
  std::int64_t offset = *length == kDay ? 21 * 3600 : *length == 7 * kDay ? 3 * kDay + 21 * 3600 : 0;
  fmt::memory_buffer out;
  int made = 0;
  // Without `from` the window begins count lengths before latest, so closed hours inside it can
  // leave fewer than count candles.
  for (std::int64_t t = alignUp(from.value_or(latest - count * *length), *length, offset);
       made < count && t <= latest; t += *length) {
    if (*length < kDay && !forexOpen(t)) continue;
    // Daily candles opening on Friday or Saturday at 21:00 would lie wholly in the weekend
    // closure. The one opening on Sunday stays.
    if (*length == kDay && (weekday(t) == 5 || weekday(t) == 6)) continue;
    FakeCandle c = fakeCandle(t, *length);
    // With latest at 12:30, the hourly candle from 12:00 is incomplete; at 13:00 it is complete
    // and the one just opened is not.
    bool complete = t + *length <= latest;
    if (made++) out.push_back(',');
    std::string when =
        unix ? fmt::format("{}.000000000", t) : dayText(t) + "T" + clockText(t).substr(11) + ".000000000Z";
    fmt::format_to(std::back_inserter(out), R"({{"complete":{},"volume":{},"time":"{}")", complete,
                   static_cast<long>(c.volume), when);
    // Adds one price block if its letter was asked for. Bid and ask lie 0.00005 either side of the
    // mid price, so a mid of 1.10000 gives 1.09995 and 1.10005.
    auto component = [&](char letter, const char* name, double shift) {
      if (price.find(letter) == std::string::npos) return;
      fmt::format_to(std::back_inserter(out),
                     R"(,"{}":{{"o":"{:.5f}","h":"{:.5f}","l":"{:.5f}","c":"{:.5f}"}})", name, c.open + shift,
                     c.high + shift, c.low + shift, c.close + shift);
    };
    component('B', "bid", -0.00005);
    component('M', "mid", 0);
    component('A', "ask", 0.00005);
    out.push_back('}');
  }
  json(response, 200,
       fmt::format(R"({{"instrument":"{}","granularity":"{}","candles":[{}]}})", instrument,
                   request.get_param_value("granularity"), fmt::to_string(out)));
}

}  // namespace vc::testing

/*
 * Runs two HTTP servers on threads of their own and sends their GET requests to handle(), which
 * tries a planned answer first, then the server's time, then the checks of a signed request, and
 * last the account's data. One mutex guards the accounts, symbols, clock offset, planned answers
 * and log, and is held for a whole request, so a test may change them while the servers run. The
 * path alone picks the answer: either server serves spot and futures paths alike.
 */
#include "testing/fake_binance.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/crypto.h"
#include "testing/fixed_port.h"

namespace vc::testing {

namespace {

using nlohmann::json;

constexpr std::int64_t kSevenDaysMs = 7LL * 24 * 3600 * 1000;

std::int64_t pcMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

json binanceError(int code, const std::string& message) {
  return {{"code", code}, {"msg", message}};
}

// A missing, empty or unreadable value gives the fallback instead of an error. stoll stops at the
// first character that is no digit, so "12x" counts as 12.
std::int64_t number(const std::map<std::string, std::string>& params, const std::string& name,
                    std::int64_t fallback) {
  auto found = params.find(name);
  if (found == params.end() || found->second.empty()) return fallback;
  try {
    return std::stoll(found->second);
  } catch (...) {
    return fallback;
  }
}

// A limit out of range is moved into it, not refused: with `most` 1000, 5000 gives 1000 and 0
// gives 1.
int limitOf(const std::map<std::string, std::string>& params, int fallback, int most) {
  return static_cast<int>(std::clamp<std::int64_t>(number(params, "limit", fallback), 1, most));
}

std::int64_t timeOf(const json& entry) {
  return entry.value("time", std::int64_t{0});
}

}  // namespace

// Both ports are bound before either thread starts, because throwing with a thread still joinable
// would end the program.
FakeBinance::FakeBinance(FakeBinanceOptions options)
    : spotSymbols_{"BTCUSDT",  "ETHUSDT",  "BNBUSDT",  "SOLUSDT", "BTCUSDC", "ETHUSDC",  "BNBUSDC",
                   "BTCFDUSD", "ETHFDUSD", "BNBFDUSD", "ETHBTC",  "BNBBTC",  "USDCUSDT", "FDUSDUSDT"},
      spot_(std::make_unique<httplib::Server>()),
      futures_(std::make_unique<httplib::Server>()) {
  route(*spot_);
  route(*futures_);
  // Port 0 gets one try. A fixed port gets 200, 50 ms apart, so about 10 seconds pass before -1
  // makes the constructor throw.
  auto bind = [](httplib::Server& server, int port) {
    if (port == 0) return bindTestPort(server, 0);
    // A fixed port may still be held for a moment by another program's test run.
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (bindTestPort(server, port) > 0) return port;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  };
  spotPort_ = bind(*spot_, options.spotPort);
  futuresPort_ = bind(*futures_, options.futuresPort);
  if (spotPort_ <= 0 || futuresPort_ <= 0)
    throw std::runtime_error("the fake Binance couldn't bind its ports");
  spotThread_ = std::thread([this] { spot_->listen_after_bind(); });
  futuresThread_ = std::thread([this] { futures_->listen_after_bind(); });
  // stop() only reaches a server that has begun listening.
  while (!spot_->is_running() || !futures_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Each join returns only once its server has stopped listening. Both must finish before the
// members go, since the handlers use the mutex, the accounts and the log.
FakeBinance::~FakeBinance() {
  spot_->stop();
  futures_->stop();
  spotThread_.join();
  futuresThread_.join();
}

std::string FakeBinance::spotUrl() const {
  return "http://127.0.0.1:" + std::to_string(spotPort_);
}
std::string FakeBinance::futuresUrl() const {
  return "http://127.0.0.1:" + std::to_string(futuresPort_);
}

// An account already under this key is replaced whole. The symbols of its fills are listed too, as
// myTrades would otherwise refuse them with -1121; they are read before the account is moved away.
void FakeBinance::addAccount(const std::string& key, FakeBinanceAccount account) {
  std::lock_guard lock(mutex_);
  for (const auto& [symbol, fills] : account.spotFills) spotSymbols_.insert(symbol);
  accounts_[key] = std::move(account);
}

// The key must have been added, or at() throws. `change` runs with the mutex held, so calling
// another locking method of the fake from it would deadlock. Symbols are listed again afterwards
// for fills it may have added.
void FakeBinance::editAccount(const std::string& key,
                              const std::function<void(FakeBinanceAccount&)>& change) {
  std::lock_guard lock(mutex_);
  change(accounts_.at(key));
  for (const auto& [symbol, fills] : accounts_.at(key).spotFills) spotSymbols_.insert(symbol);
}

// Replaces the whole list, including symbols listed for an account's fills. Adding or editing an
// account later lists its symbols again, so a test that hides one calls this last.
void FakeBinance::listSpotSymbols(std::set<std::string> symbols) {
  std::lock_guard lock(mutex_);
  spotSymbols_ = std::move(symbols);
}

void FakeBinance::setClockOffset(std::int64_t millis) {
  std::lock_guard lock(mutex_);
  clockOffset_ = millis;
}

// Adds to the answers still waiting; it doesn't replace them.
void FakeBinance::answerNext(FakeBinanceAnswer answer, int count) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i) pending_.push_back(answer);
}

std::vector<FakeBinanceRequest> FakeBinance::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// requests() takes the lock and returns a copy, so the filter runs on a snapshot without holding
// the mutex.
std::vector<FakeBinanceRequest> FakeBinance::requestsTo(const std::string& path) const {
  std::vector<FakeBinanceRequest> out;
  for (auto& request : requests())
    if (request.path == path) out.push_back(request);
  return out;
}

void FakeBinance::clearRequests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// Takes the lock itself, which is why the request handlers, already holding it, work out the same
// sum in place.
std::int64_t FakeBinance::serverTimeMs() const {
  std::lock_guard lock(mutex_);
  return pcMillis() + clockOffset_;
}

void FakeBinance::route(httplib::Server& server) {
  // Answers go out in several writes; without this each waits for a delayed ACK.
  server.set_tcp_nodelay(true);
  server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  });
}

void FakeBinance::handle(const httplib::Request& request, httplib::Response& response) {
  auto reply = [&](int status, const json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
  };
  std::lock_guard lock(mutex_);
  // The first waiting answer that fits is taken. If one for /api/v3/account waits ahead of one
  // without a path, a request to /api/v3/myTrades takes the second and leaves the first in place.
  auto planned = std::find_if(pending_.begin(), pending_.end(), [&](const FakeBinanceAnswer& answer) {
    return answer.path.empty() || answer.path == request.path;
  });
  // A planned answer comes before the checks and the log: it needs no valid key, and its request
  // doesn't appear in requests(). One without a path can also be used up by a request for the
  // time.
  if (planned != pending_.end()) {
    // Copied first, because the erase destroys the element that `planned` points to.
    FakeBinanceAnswer answer = *planned;
    pending_.erase(planned);
    response.status = answer.status;
    if (answer.retryAfter) response.set_header("Retry-After", std::to_string(answer.retryAfter));
    if (!answer.location.empty()) response.set_header("Location", answer.location);
    std::string body = answer.body;
    if (body.empty() && answer.status == 429)
      body =
          binanceError(-1003, "Too many requests; current limit of IP is 6000 requests per minute.").dump();
    if (body.empty() && answer.status == 418)
      body = binanceError(-1003, "Way too many requests; IP banned until later.").dump();
    response.set_content(body, "application/json");
    return;
  }

  std::map<std::string, std::string> params;
  for (const auto& [name, value] : request.params) params[name] = value;
  if (request.path == "/api/v3/time" || request.path == "/fapi/v1/time")
    return reply(200, {{"serverTime", pcMillis() + clockOffset_}});

  FakeBinanceAccount* account = nullptr;
  // On false the refusal is already in the response. On true `account` is set, so it can be
  // dereferenced below.
  if (!admitted(request, response, account)) return;
  log_.push_back({request.path, params, request.get_header_value("X-MBX-APIKEY")});
  // serve() changes this only when it refuses.
  int status = 200;
  json body = serve(request.path, params, *account, status);
  reply(status, body);
}

// Binance's order of checks for a signed request: the key, the parameters, the
// timestamp against its own clock, then the signature.
bool FakeBinance::admitted(const httplib::Request& request, httplib::Response& response,
                           FakeBinanceAccount*& account) {
  // Returns false, so that a failed check can write its answer and leave in one statement.
  auto reply = [&](int status, int code, const std::string& message) {
    response.status = status;
    response.set_content(binanceError(code, message).dump(), "application/json");
    return false;
  };
  std::string key = request.get_header_value("X-MBX-APIKEY");
  if (key.empty()) return reply(401, -2014, "API-key format invalid.");
  auto found = accounts_.find(key);
  if (found == accounts_.end()) return reply(401, -2015, "Invalid API-key, IP, or permissions for action.");
  // Points into accounts_, so it holds only while handle() keeps the lock.
  account = &found->second;

  if (!request.has_param("timestamp"))
    return reply(400, -1102, "Mandatory parameter 'timestamp' was not sent, was empty/null, or malformed.");
  if (!request.has_param("signature"))
    return reply(400, -1102, "Mandatory parameter 'signature' was not sent, was empty/null, or malformed.");
  std::map<std::string, std::string> params;
  for (const auto& [name, value] : request.params) params[name] = value;
  std::int64_t recvWindow = number(params, "recvWindow", 5000);
  if (recvWindow > 60000) return reply(400, -1131, "recvWindow must be less than 60000");
  // An unreadable timestamp becomes 0, which lies far outside the window and ends in -1021.
  std::int64_t timestamp = number(params, "timestamp", 0);
  std::int64_t serverTime = pcMillis() + clockOffset_;
  // With a server time of 100000 and a recvWindow of 5000, timestamps from 95000 to 100999 pass.
  if (timestamp >= serverTime + 1000)
    return reply(400, -1021, "Timestamp for this request was 1000ms ahead of the server's time.");
  if (serverTime - timestamp > recvWindow)
    return reply(400, -1021, "Timestamp for this request is outside of the recvWindow.");

  // The signature covers the query exactly as sent, up to "&signature=".
  auto query = request.target.substr(std::min(request.target.find('?'), request.target.size()));
  // Without a '?' the min above turns npos into the target's length, so the query is empty and
  // there is nothing to erase.
  if (!query.empty()) query.erase(0, 1);
  auto cut = query.rfind("&signature=");
  std::string signedPart = cut == std::string::npos ? "" : query.substr(0, cut);
  std::string expected = toHex(hmacSha256(account->secret, signedPart));
  // 11 is the length of "&signature=". All that follows it is compared, so the signature must be
  // the last parameter, and it can't be the only one, as the '&' has to be there.
  if (cut == std::string::npos || query.substr(cut + 11) != expected)
    return reply(400, -1022, "Signature for this request is not valid.");
  return true;
}

json FakeBinance::serve(const std::string& path, const std::map<std::string, std::string>& params,
                        FakeBinanceAccount& account, int& status) {
  auto refuse = [&](int httpStatus, int code, const std::string& message) {
    status = httpStatus;
    return binanceError(code, message);
  };
  // Reached only after the signature passed, so the same key can still be good for the spot paths.
  bool futuresPath = path.starts_with("/fapi/");
  if (futuresPath && !account.futures)
    return refuse(401, -2015, "Invalid API-key, IP, or permissions for action, request ip: 127.0.0.1");

  if (path == "/sapi/v1/account/apiRestrictions") return account.restrictions;

  if (path == "/api/v3/account") {
    json balances = json::array();
    bool omitZero = params.count("omitZeroBalances") && params.at("omitZeroBalances") == "true";
    for (const auto& balance : account.balances) {
      // The amounts are strings and are added as numbers: "0.00" counts as zero, while a balance
      // that is wholly locked is kept.
      double total = std::stod(balance.value("free", "0")) + std::stod(balance.value("locked", "0"));
      if (!omitZero || total != 0) balances.push_back(balance);
    }
    return {{"makerCommission", 10}, {"canTrade", true},        {"accountType", "SPOT"},
            {"balances", balances},  {"permissions", {"SPOT"}}, {"uid", account.uid}};
  }

  if (path == "/api/v3/myTrades") {
    std::string symbol = params.count("symbol") ? params.at("symbol") : "";
    if (symbol.empty())
      return refuse(400, -1102, "Mandatory parameter 'symbol' was not sent, was empty/null, or malformed.");
    if (!spotSymbols_.count(symbol)) return refuse(400, -1121, "Invalid symbol.");
    int limit = limitOf(params, 500, 1000);
    // operator[] adds an empty list for a symbol without fills, so the answer is an empty page,
    // and the account can't be const.
    const auto& fills = account.spotFills[symbol];
    json page = json::array();
    // fromId is inclusive: to page on without a repeat, a client asks for the last id plus 1. The
    // page fills in stored order, so the fills must be in ascending order of id for none to be
    // skipped.
    if (params.count("fromId")) {
      std::int64_t fromId = number(params, "fromId", 0);
      for (const auto& fill : fills)
        if (fill.value("id", std::int64_t{0}) >= fromId && static_cast<int>(page.size()) < limit)
          page.push_back(fill);
    } else {
      // Without fromId the page holds the last fills: of 1200 with a limit of 500, those from
      // index 700 on.
      std::size_t first = fills.size() > static_cast<std::size_t>(limit) ? fills.size() - limit : 0;
      for (std::size_t i = first; i < fills.size(); ++i) page.push_back(fills[i]);
    }
    return page;
  }

  if (path == "/fapi/v2/account")
    return {{"totalWalletBalance", account.walletBalance},
            {"totalMarginBalance", account.marginBalance},
            {"assets", json::array()}};

  if (path == "/fapi/v2/positionRisk") return account.positions;

  if (path == "/fapi/v1/income") {
    std::int64_t start = number(params, "startTime", 0);
    std::string type = params.count("incomeType") ? params.at("incomeType") : "";
    int limit = limitOf(params, 100, 1000);
    json page = json::array();
    // Entries are taken in stored order until the page is full, with startTime inclusive and an
    // empty type matching all. An entry without a time counts as 0, so any startTime above 0
    // leaves it out.
    for (const auto& entry : account.income)
      if (timeOf(entry) >= start && (type.empty() || entry.value("incomeType", "") == type) &&
          static_cast<int>(page.size()) < limit)
        page.push_back(entry);
    return page;
  }

  if (path == "/fapi/v1/userTrades") {
    // Unlike on the spot side, the symbol isn't looked up in a list: an unknown one gives an empty
    // page, not -1121.
    std::string symbol = params.count("symbol") ? params.at("symbol") : "";
    if (symbol.empty())
      return refuse(400, -1102, "Mandatory parameter 'symbol' was not sent, was empty/null, or malformed.");
    std::int64_t now = pcMillis() + clockOffset_;
    std::int64_t end = number(params, "endTime", now);
    // Counted back from `end`, not from now, so a request with only an endTime gets the seven days
    // before it. That span is exactly the longest allowed and passes the check below.
    std::int64_t start = number(params, "startTime", end - kSevenDaysMs);
    if (end - start > kSevenDaysMs)
      return refuse(400, -4166, "The time between startTime and endTime can't be longer than 7 days.");
    int limit = limitOf(params, 500, 1000);
    json page = json::array();
    // Both ends are inclusive, so a fill right on the border of two adjoining windows comes back
    // in both. When more fit than the limit, the first in stored order are kept.
    for (const auto& fill : account.futuresFills[symbol])
      if (timeOf(fill) >= start && timeOf(fill) <= end && static_cast<int>(page.size()) < limit)
        page.push_back(fill);
    return page;
  }

  return refuse(404, -1000, "An unknown error occurred while processing the request.");
}

}  // namespace vc::testing

/*
 * Reads a Binance user's spot and USDT futures history through signed requests and turns it into
 * journal accounts with their trades. bnClient::read drives it: for each market it collects the
 * symbols worth asking about, brings the fills in bnCache up to date, and builds the trades from
 * the whole cache, not just from what came in. The cache carries fills, the futures times to
 * resume from and the user id from one read to the next. Fills are told apart by id, so
 * overlapping requests do no harm.
 */
#include "binance/account.h"

#include <algorithm>
#include <set>

#include "binance/trades.h"
#include "core/text.h"
#include "journal/broker_time.h"
#include "time/clock.h"

namespace vc {

namespace {

using nlohmann::json;

// Gives an empty string when the value is no object, the field is absent or it isn't a string, so
// callers need only test for empty.
std::string text(const json& object, const char* name) {
  auto found = object.is_object() ? object.find(name) : object.end();
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

double amountIn(const json& object, const char* name) {
  auto found = object.is_object() ? object.find(name) : object.end();
  return found == object.end() ? 0 : jsonAmount(*found);
}

// Only a JSON integer counts: a number in quotes or with a fraction gives 0, like an absent field.
std::int64_t integer(const json& object, const char* name) {
  auto found = object.is_object() ? object.find(name) : object.end();
  return found != object.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

// Appends the fills of `page` whose ids the list doesn't hold yet, in Binance's order.
void appendNew(std::vector<bnFill>& list, const json& page, std::int64_t notBefore) {
  // Seeded from the list and added to as the page is read, so a repeat within the page is dropped
  // too. With ids 5 and 6 in the list, a page of 6, 7, 7 adds one fill.
  std::set<std::int64_t> known;
  for (const auto& fill : list) known.insert(fill.id);
  for (const auto& entry : page) {
    auto fill = fillFromJson(entry);
    if (!fill || fill->time < notBefore || !known.insert(fill->id).second) continue;
    list.push_back(*fill);
  }
}

std::vector<journalTrade> tradesOf(const std::map<std::string, std::vector<bnFill>>& bySymbol, Market market,
                                   const std::optional<OpenAmounts>& open, const std::string& prefix) {
  std::vector<journalTrade> all;
  for (const auto& [symbol, fills] : bySymbol) {
    // bnTrades works on a copy, so the cached fills stay as they are for the next read.
    std::vector<bnFill> copy = fills;
    for (auto& trade : bnTrades(copy, market, open)) {
      // The prefix keeps futures and spot trades apart where their ids would otherwise be equal.
      trade.ID = prefix + trade.ID;
      all.push_back(std::move(trade));
    }
  }
  return all;
}

// The futures symbols that matter beside the cached ones: open positions and realized
// profit within the history window. Fills the open amounts on the way.
void futuresSymbols(const bnClient& client, std::int64_t windowStart, std::set<std::string>& symbols,
                    std::optional<OpenAmounts>& open) {
  open = OpenAmounts{};
  auto positions = client.get(client.futuresBase, "/fapi/v2/positionRisk", {}, Signing::Signed);
  if (positions && positions->is_array()) {
    for (const auto& position : *positions) {
      // The plain symbol key holds the sum over both sides, the keys with a side hold that side
      // alone. A LONG of 0.5 and a SHORT of -0.2 in BTCUSDT give 0.3 under BTCUSDT, 0.5 under
      // BTCUSDT|LONG and -0.2 under BTCUSDT|SHORT.
      double held = amountIn(position, "positionAmt");
      std::string symbol = text(position, "symbol");
      if (held == 0 || symbol.empty()) continue;
      symbols.insert(symbol);
      (*open)[symbol] += held;
      std::string side = text(position, "positionSide");
      if (side == "LONG" || side == "SHORT") (*open)[symbol + "|" + side] = held;
    }
  }

  // Realized profit reveals symbols whose positions are closed by now, which the amounts above
  // can't show. A failed request ends the search but keeps the symbols found so far.
  std::int64_t start = windowStart;
  for (int page = 0; page < 50; ++page) {
    auto income = client.get(client.futuresBase, "/fapi/v1/income",
                             {{"incomeType", {"REALIZED_PNL"}},
                              {"startTime", {std::to_string(start)}},
                              {"limit", {std::to_string(kPageSize)}}},
                             Signing::Signed);
    if (!income || !income->is_array() || income->empty()) break;
    for (const auto& entry : *income)
      if (auto symbol = text(entry, "symbol"); !symbol.empty()) symbols.insert(symbol);
    start = integer(income->back(), "time") + 1;
    if (income->size() < static_cast<std::size_t>(kPageSize)) break;
  }
}

// One seven-day window of a symbol's fills. A full page is followed by the next from the
// last fill's time, so a busy week isn't cut at Binance's page size. False on a failure.
bool readFuturesWindow(const bnClient& client, std::vector<bnFill>& list, const std::string& symbol,
                       std::int64_t from) {
  // The end is inclusive, hence the - 1: the next window starts on the following millisecond and
  // the two don't overlap.
  std::int64_t end = from + kFuturesWindowMs - 1;
  for (std::int64_t start = from, pages = 0; pages < kMostFuturesPages; ++pages) {
    auto page = client.get(client.futuresBase, "/fapi/v1/userTrades",
                           {{"symbol", {symbol}},
                            {"startTime", {std::to_string(start)}},
                            {"endTime", {std::to_string(end)}},
                            {"limit", {std::to_string(kPageSize)}}},
                           Signing::Signed);
    // Fills from earlier pages of this window stay in the list. When the window is read again,
    // their ids keep them from being added twice.
    if (!page || !page->is_array()) return false;
    appendNew(list, *page, 0);
    if (page->size() < static_cast<std::size_t>(kPageSize)) break;
    // Fills of the last millisecond come again and are known by their ids.
    start = std::max(start + 1, integer(page->back(), "time"));
  }
  return true;
}

// Reads on from the symbol's saved time, but from no earlier than the history window. Suppose that
// time is day 10 and now is day 26: the windows start on days 10, 17 and 24. If the second fails,
// the fills of the first are kept and the next read starts at day 17. If all succeed, it starts an
// hour before now.
void readFuturesFills(const bnClient& client, bnCache& cache, const std::string& symbol,
                      std::int64_t windowStart, std::int64_t nowMs) {
  auto since = cache.since.find(symbol);
  std::int64_t from = std::max(since == cache.since.end() ? 0 : since->second, windowStart);
  // Fills of the last hour may still arrive late on Binance's side.
  std::int64_t next = nowMs - 3600 * 1000;
  std::vector<bnFill> list = cache.futures[symbol];
  for (; from < nowMs; from += kFuturesWindowMs) {
    if (!readFuturesWindow(client, list, symbol, from)) {
      // A window that failed (a rate limit, a network hiccup) is read again next time, so
      // its fills are not lost for good.
      next = std::min(next, from);
      // Stops here because going on would fetch later windows that the next read, starting at the
      // failed one, asks for again anyway.
      break;
    }
  }
  // The lookup above created an entry even for a symbol without fills. It is erased so that the
  // cache lists only symbols with some.
  if (list.empty())
    cache.futures.erase(symbol);
  else
    cache.futures[symbol] = std::move(list);
  cache.since[symbol] = next;
}

// Pages by fill id instead of time: with 101 and 105 in the cache the first request asks from 106,
// with nothing cached from 0. A failure keeps what was read, and the next read goes on after the
// highest id kept.
void readSpotFills(const bnClient& client, bnCache& cache, const std::string& symbol,
                   std::int64_t windowStart) {
  auto& list = cache.spot[symbol];
  std::int64_t maxId = 0;
  for (const auto& fill : list) maxId = std::max(maxId, fill.id);
  for (int pageNumber = 0; pageNumber < 20; ++pageNumber) {
    auto page = client.get(client.spotBase, "/api/v3/myTrades",
                           {{"symbol", {symbol}},
                            {"limit", {std::to_string(kPageSize)}},
                            {"fromId", {maxId == 0 ? "0" : std::to_string(maxId + 1)}}},
                           Signing::Signed);
    if (!page || !page->is_array() || page->empty()) break;
    // Counts every entry, also those appendNew drops as older than the window. Otherwise a page of
    // old fills alone would leave maxId unchanged and be requested again.
    for (const auto& entry : *page) maxId = std::max(maxId, integer(entry, "id"));
    appendNew(list, *page, windowStart);
    if (page->size() < static_cast<std::size_t>(kPageSize)) break;
  }
  if (list.empty()) cache.spot.erase(symbol);
}

}  // namespace

journalAccount binanceAccount(const std::string& uid, const std::string& server, double balance,
                              double equity, std::int64_t nowMs) {
  journalAccount account;
  account.Platform = "binance";
  account.Login = uid;
  account.Server = server;
  account.Company = "Binance";
  account.Currency = "USDT";
  account.Mode = "real";
  account.Balance = money(balance);
  account.Equity = money(equity);
  account.Zone = "UTC";
  account.At = utcText(nowMs / 1000);
  return account;
}

// Guesses the pairs an asset may have been traded in: BTC gives BTCUSDT, BTCUSDC and BTCFDUSD,
// while USDT gives only USDTUSDC and USDTFDUSD. A pair whose request fails simply adds no fills.
std::vector<std::string> spotSymbolsOf(const std::string& asset) {
  std::vector<std::string> symbols;
  for (const char* quote : {"USDT", "USDC", "FDUSD"})
    if (asset != quote) symbols.push_back(asset + quote);
  return symbols;
}

Result<bnResult> bnClient::read(bnCache& cache, std::int64_t nowMs) const {
  std::int64_t windowStart = nowMs - kHistoryWindowMs;
  bnResult result;

  auto spotAccount = get(spotBase, "/api/v3/account", {{"omitZeroBalances", {"true"}}}, Signing::Signed);
  if (!spotAccount) return fail(spotAccount.error());
  std::int64_t uid = integer(*spotAccount, "uid");
  // Without a uid in the answer the one from an earlier read stays, and "0" is used when there is
  // none.
  cache.uid = uid != 0 ? std::to_string(uid) : firstNonEmpty({cache.uid, "0"});

  auto futuresAccount = get(futuresBase, "/fapi/v2/account", {}, Signing::Signed);
  // An error that carries a Binance code is an answer from the service, so the read goes on with
  // spot alone. Any other failure ends it before any fills are touched.
  if (!futuresAccount && !futuresAccount.error().binanceCode) return fail(futuresAccount.error());
  if (futuresAccount) {
    std::set<std::string> symbols;
    for (const auto& [symbol, fills] : cache.futures) symbols.insert(symbol);
    std::optional<OpenAmounts> open;
    futuresSymbols(*this, windowStart, symbols, open);
    // Loops over a separate set because readFuturesFills inserts into and erases from
    // cache.futures. The spot loop below does the same for cache.spot.
    for (const auto& symbol : symbols) readFuturesFills(*this, cache, symbol, windowStart, nowMs);
    result.accounts.push_back(binanceAccount(cache.uid, "Binance Futures",
                                             amountIn(*futuresAccount, "totalWalletBalance"),
                                             amountIn(*futuresAccount, "totalMarginBalance"), nowMs));
    // Accounts and trades are added in pairs: the trades at an index belong to the account at that
    // index.
    result.trades.push_back(tradesOf(cache.futures, Market::Futures, open, "F-"));
  }

  std::set<std::string> spotSymbols;
  for (const auto& [symbol, fills] : cache.spot) spotSymbols.insert(symbol);
  auto balances = spotAccount->is_object() ? spotAccount->value("balances", json::array()) : json::array();
  for (const auto& balance : balances) {
    std::string asset = text(balance, "asset");
    // Locked amounts count as well, so an asset tied up entirely in open orders is still looked
    // at.
    if (asset.empty() || amountIn(balance, "free") + amountIn(balance, "locked") <= 0) continue;
    for (auto& symbol : spotSymbolsOf(asset)) spotSymbols.insert(symbol);
  }
  for (const auto& symbol : spotSymbols) readSpotFills(*this, cache, symbol, windowStart);

  // Spot is reported only when the cache holds fills. Balance and equity are 0 because the assets
  // aren't valued in USDT here.
  if (!cache.spot.empty()) {
    result.accounts.push_back(binanceAccount(cache.uid, "Binance Spot", 0, 0, nowMs));
    result.trades.push_back(tradesOf(cache.spot, Market::Spot, std::nullopt, "S-"));
  }
  return result;
}

}  // namespace vc

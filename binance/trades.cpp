#include "binance/trades.h"

#include <algorithm>
#include <array>

#include "core/text.h"
#include "journal/broker_time.h"
#include "journal/symbols.h"
#include "time/clock.h"

namespace vc {

namespace {

// One position being rebuilt.
struct pos {
  int d = 0;     // +1 long, -1 short
  double q = 0;  // still open
  double inQ = 0, inV = 0;
  double outQ = 0, outV = 0;
  double pnl = 0;  // futures: realized profit of its fills
  double fee = 0;
  std::int64_t open = 0;  // Unix milliseconds of the first fill
  int fills = 0;
  std::int64_t first = 0;  // id of the first fill
};

// Hedge-mode accounts hold a long and a short of one symbol side by side.
std::string positionKey(const bnFill& fill, Market market) {
  if (market == Market::Futures && (fill.positionSide == "LONG" || fill.positionSide == "SHORT"))
    return fill.symbol + "|" + fill.positionSide;
  return fill.symbol;
}

int directionOf(const bnFill& fill, Market market) {
  if (market == Market::Spot) return fill.isBuyer ? 1 : -1;
  return toUpperAscii(fill.side) == "BUY" ? 1 : -1;
}

bool staysOpen(const pos& p, Market market) {
  if (p.q <= 1e-9) return false;
  // In spot, the dust that fees leave behind doesn't keep a trade open.
  return market == Market::Futures || p.q >= 0.001 * p.inQ;
}

journalTrade emit(const pos& p, const std::string& symbol, std::int64_t closedMs, Market market) {
  journalTrade t;
  t.ID = symbol + (p.d > 0 ? "-L-" : "-S-") + std::to_string(p.first);
  t.Symbol = cleanSymbol(symbol);
  t.Broker = symbol;
  t.Asset = "crypto";
  t.Direction = p.d > 0 ? "long" : "short";
  t.OpenedAt = utcText(p.open / 1000);
  t.Volume = amount(p.inQ);
  t.Entry = amount(p.inV / p.inQ);
  t.Fills = p.fills;
  t.Fees = money(p.fee);
  double profit = p.pnl;
  if (market == Market::Spot)
    profit = p.outQ == 0 ? 0 : (p.outV / std::max(p.outQ, 1e-18) - p.inV / p.inQ) * p.outQ;
  t.Gross = money(profit);
  t.Net = money(profit - p.fee);
  if (closedMs > 0) {
    t.Status = "closed";
    t.ClosedAt = utcText(closedMs / 1000);
    t.Exit = amount(p.outV / p.outQ);
  } else {
    t.Status = "open";
  }
  return t;
}

double amountOf(const OpenAmounts& open, const std::string& name) {
  auto found = open.find(name);
  return found == open.end() ? 0 : found->second;
}

}  // namespace

std::string quoteAsset(const std::string& symbol) {
  static const std::array<std::string, 11> quotes = {"USDT", "USDC", "FDUSD", "BUSD", "TUSD", "BTC",
                                                     "ETH",  "BNB",  "EUR",   "TRY",  "BRL"};
  for (const auto& quote : quotes)
    if (quote.size() < symbol.size() && symbol.ends_with(quote)) return quote;
  return {};
}

std::vector<journalTrade> bnTrades(std::vector<bnFill>& fills, Market market,
                                   const std::optional<OpenAmounts>& open) {
  std::stable_sort(fills.begin(), fills.end(), [](const bnFill& a, const bnFill& b) {
    return a.time != b.time ? a.time < b.time : a.id < b.id;
  });
  std::map<std::string, pos> positions;
  std::vector<journalTrade> trades;

  for (const bnFill& fill : fills) {
    if (fill.qty <= 0 || fill.price <= 0) continue;
    std::string key = positionKey(fill, market);
    int direction = directionOf(fill, market);
    double fee = fill.fee;
    // Fees paid in BNB or in the coin itself aren't in the quote (for futures, the margin)
    // currency, which the trade's money is counted in.
    if (fill.feeAsset != quoteAsset(fill.symbol)) fee = 0;
    double remaining = fill.qty;
    // Binance realizes a fill's profit on the position it reduces; a flip's new position
    // starts with none of it.
    double pnlLeft = fill.pnl;

    while (remaining > 1e-12) {
      auto found = positions.find(key);
      if (found == positions.end()) {
        // A sale of coins bought before the history we hold.
        if (market == Market::Spot && direction < 0) break;
        pos fresh;
        fresh.d = direction;
        fresh.open = fill.time;
        fresh.first = fill.id;
        found = positions.emplace(key, fresh).first;
      }
      pos& p = found->second;
      if (p.d == direction) {
        p.q += remaining;
        p.inQ += remaining;
        p.inV += remaining * fill.price;
        p.fee += fee * remaining / fill.qty;
        p.pnl += pnlLeft;
        pnlLeft = 0;
        p.fills += 1;
        remaining = 0;
        break;
      }
      double m = std::min(remaining, p.q);
      p.q -= m;
      p.outQ += m;
      p.outV += fill.price * m;
      p.fee += fee * m / fill.qty;
      p.pnl += pnlLeft;
      pnlLeft = 0;
      p.fills += 1;
      remaining -= m;
      if (staysOpen(p, market)) continue;
      trades.push_back(emit(p, fill.symbol, fill.time, market));
      positions.erase(found);
      if (market == Market::Spot) break;
    }
  }

  for (const auto& [key, p] : positions) {
    std::string symbol = key.substr(0, key.find('|'));
    if (open && amountOf(*open, key) == 0 && amountOf(*open, symbol) == 0) continue;
    trades.push_back(emit(p, symbol, 0, market));
  }
  std::sort(trades.begin(), trades.end(), [](const journalTrade& a, const journalTrade& b) {
    return a.OpenedAt != b.OpenedAt ? a.OpenedAt < b.OpenedAt : a.ID < b.ID;
  });
  return trades;
}

}  // namespace vc

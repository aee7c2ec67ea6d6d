/*
 * Turns the buy and sell orders of a MetaTrader 4 journal into trades, one for each order, and
 * sorts the list. Broker times are converted with the zone worked out once from the journal and
 * `now`, and one SymbolClasses serves the whole run. An order carries both its open and its close,
 * so nothing has to be grouped as MT5's deals are.
 */
#include <fmt/format.h>

#include "core/text.h"
#include "journal/broker_time.h"
#include "journal/symbols.h"
#include "journal/trades.h"
#include "link/journal_format.h"

namespace vc {

namespace {

// MetaTrader 4 marks the close in the order's comment: "[sl]", "[tp]", "so: 48.2%".
std::string exitReason(std::string_view comment) {
  std::string lower = toLower(comment);
  if (lower.find("[sl") != std::string::npos) return "sl";
  if (lower.find("[tp") != std::string::npos) return "tp";
  if (lower.find("so:") != std::string::npos || lower.find("stop out") != std::string::npos) return "stopout";
  return "client";
}

}  // namespace

std::vector<journalTrade> mt4Trades(const mtJournal& journal, std::int64_t now) {
  std::string clock = zone(journal, now);
  SymbolClasses classes(journal.Symbols);
  std::vector<journalTrade> out;
  for (const mtOrder& order : journal.Orders) {
    bool buy = order.Type == link::journal::kBuy;
    if ((!buy && order.Type != link::journal::kSell) || order.Symbol.empty() || order.OpenTime == 0) continue;
    journalTrade t;
    t.ID = std::to_string(order.Ticket);
    const auto& names = classes.of(order.Symbol);
    t.Symbol = names.symbol;
    t.Asset = names.asset;
    t.Broker = order.Symbol;
    t.Magic = order.Magic;
    t.Fills = 1;
    t.Direction = buy ? "long" : "short";
    t.OpenedAt = isoUTC(order.OpenTime, clock);
    t.Entry = amount(order.OpenPrice);
    t.Volume = amount(order.Lots);
    t.SL = price(order.SL);
    t.TP = price(order.TP);
    t.Gross = money(order.Profit);
    // Costs come in as negative amounts and fees go out as positive ones: commission -7, swap -1.5
    // and profit 100 give fees 8.5 and net 91.5. A positive swap lowers the fees.
    t.Fees = money(-(order.Commission + order.Swap));
    t.Net = money(order.Commission + order.Swap + order.Profit);
    if (order.CloseTime > 0) {
      t.Status = "closed";
      t.ClosedAt = isoUTC(order.CloseTime, clock);
      t.Exit = price(order.ClosePrice);
      t.ExitReason = exitReason(order.Comment);
    } else {
      t.Status = "open";
    }
    out.push_back(std::move(t));
  }
  sortTrades(out);
  return out;
}

}  // namespace vc

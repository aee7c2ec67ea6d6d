/*
 * Picks the trade builder by the journal's platform and puts finished trades in a fixed order.
 */
#include "journal/trades.h"

#include <algorithm>

#include "link/journal_format.h"

namespace vc {

std::vector<journalTrade> trades(const mtJournal& journal, std::int64_t now) {
  // Any platform text other than MetaTrader 4's takes the MetaTrader 5 way.
  if (journal.Platform == link::journal::kPlatformMt4) return mt4Trades(journal, now);
  return mt5Trades(journal, now);
}

void sortTrades(std::vector<journalTrade>& trades) {
  // Sorts positions and moves each trade once: trades are large to swap.
  std::vector<std::size_t> order(trades.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // The UTC text has a fixed width, so its byte order is time order; ids compare as text too, so
    // 1000 comes before 999.
    int opened = trades[a].OpenedAt.compare(trades[b].OpenedAt);
    return opened != 0 ? opened < 0 : trades[a].ID < trades[b].ID;
  });
  std::vector<journalTrade> sorted;
  sorted.reserve(trades.size());
  for (std::size_t i : order) sorted.push_back(std::move(trades[i]));
  trades = std::move(sorted);
}

}  // namespace vc

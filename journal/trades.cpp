#include "journal/trades.h"

#include <algorithm>

#include "journal/format.h"

namespace vc {

std::vector<journalTrade> trades(const mtJournal& journal, std::int64_t now) {
  if (journal.Platform == journalformat::kPlatformMt4) return mt4Trades(journal, now);
  return mt5Trades(journal, now);
}

void sortTrades(std::vector<journalTrade>& trades) {
  std::sort(trades.begin(), trades.end(), [](const journalTrade& a, const journalTrade& b) {
    if (a.OpenedAt != b.OpenedAt) return a.OpenedAt < b.OpenedAt;
    return a.ID < b.ID;
  });
}

}  // namespace vc

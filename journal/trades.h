// MetaTrader journals rebuilt into trades: one trade per position from its first entry to
// its last exit, with volume-weighted prices, profit and costs, and UTC times.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"
#include "journal/journal_file.h"
#include "journal/trade.h"
#include "time/clock.h"

namespace vc {

// The trades of a journal, sorted by opening time, then by id (both as text). `now` names
// the broker's clock when the file carries no writing time.
std::vector<journalTrade> trades(const mtJournal& journal, std::int64_t now = unixNow());

// From MetaTrader 5 deals and open positions. A position reversed through zero (an "inout"
// deal larger than the open volume) gives one trade per direction: the first keeps the
// position's id, the later ones are "<id>-2", "<id>-3" and so on.
std::vector<journalTrade> mt5Trades(const mtJournal& journal, std::int64_t now = unixNow());

// From MetaTrader 4 orders, one trade per market order.
std::vector<journalTrade> mt4Trades(const mtJournal& journal, std::int64_t now = unixNow());

// Opening time, then id, both in byte order.
void sortTrades(std::vector<journalTrade>& trades);

}  // namespace vc

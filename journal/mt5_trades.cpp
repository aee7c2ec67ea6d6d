/*
 * Builds trades from a MetaTrader 5 journal, where a position is spread over several deals.
 * mt5Trades groups the deals by position id, sorts each group by time and has legsOf cut it
 * wherever the position reversed; tradeOfLeg then turns each leg into a trade or drops it. A
 * position still held by the terminal is matched to the last leg, which makes that trade open.
 * Deals and positions are held as pointers into the journal, which must stay unchanged meanwhile.
 */
#include <algorithm>
#include <unordered_map>

#include "journal/broker_time.h"
#include "journal/symbols.h"
#include "journal/trades.h"
#include "link/journal_format.h"

namespace vc {

namespace {

namespace word = link::journal;

// Lots are summed as doubles, where 0.1 + 0.2 isn't exactly 0.3, so volumes this close count as
// equal.
constexpr double kVolumeSlack = 1e-9;

// The deals of one direction of a position: from its first entry to its exit.
struct Leg {
  const mtDeal* firstIn = nullptr;  // the deal that opened it (an "inout" for a reversed leg)
  const mtDeal* lastOut = nullptr;
  double inVolume = 0, inValue = 0;
  double outVolume = 0, outValue = 0;
  double profit = 0, costs = 0;
  double sl = 0, tp = 0;
  std::int64_t fills = 0;

  void enter(const mtDeal& deal, double volume) {
    if (!firstIn) firstIn = &deal;
    inVolume += volume;
    // Price times volume is summed so that tradeOfLeg can divide by the volume for a weighted
    // average: 1 lot at 1.10 and 3 lots at 1.12 give 4.46 / 4 = 1.115.
    inValue += deal.Price * volume;
    // The first stop and target that are set win; later entries don't replace them.
    if (sl == 0 && deal.SL > 0) sl = deal.SL;
    if (tp == 0 && deal.TP > 0) tp = deal.TP;
  }
  void exit(const mtDeal& deal, double volume) {
    lastOut = &deal;
    outVolume += volume;
    outValue += deal.Price * volume;
  }
};

double dealCosts(const mtDeal& deal) {
  return deal.Commission + deal.Swap + deal.Fee;
}

// Walks one position's deals, sorted, and cuts it where an "inout" deal turns it through
// zero: the part up to zero closes the leg, the rest opens the next one.
std::vector<Leg> legsOf(const std::vector<const mtDeal*>& deals) {
  // Even without deals there is one empty leg, so that a position known only from the journal's
  // position list still becomes a trade.
  std::vector<Leg> legs(1);
  for (const mtDeal* deal : deals) {
    Leg& leg = legs.back();
    ++leg.fills;
    if (deal->Entry == word::kEntryIn) {
      leg.enter(*deal, deal->Volume);
    } else if (deal->Entry == word::kEntryInOut) {
      double open = leg.inVolume - leg.outVolume;
      if (leg.firstIn && open > kVolumeSlack && deal->Volume > open + kVolumeSlack) {
        // With 1 lot open, an "inout" of 3 lots and costs of -6 closes 1 lot with -2 of the costs
        // and opens 2 lots with -4. The deal's whole profit goes to the closed leg, and the deal
        // counts as a fill in both.
        double rest = deal->Volume - open;
        leg.exit(*deal, open);
        leg.profit += deal->Profit;
        leg.costs += dealCosts(*deal) * open / deal->Volume;
        Leg next;
        next.fills = 1;
        next.enter(*deal, rest);
        next.costs = dealCosts(*deal) * rest / deal->Volume;
        legs.push_back(next);
        // Skips the lines below, which would add the deal's profit and costs a second time.
        // push_back may also have left `leg` dangling; the next round fetches it anew.
        continue;
      }
      leg.exit(*deal, deal->Volume);
    } else if (deal->Entry == word::kEntryOut || deal->Entry == word::kEntryOutBy) {
      leg.exit(*deal, deal->Volume);
    }
    leg.profit += deal->Profit;
    leg.costs += dealCosts(*deal);
  }
  return legs;
}

// The direction that opening deal or position side gives, empty for another word.
std::string directionOf(std::string_view side) {
  if (side == word::kBuy) return "long";
  if (side == word::kSell) return "short";
  return {};
}

// A reversed leg's opening deal is the "inout" deal: its type is the new direction.
bool tradeOfLeg(const Leg& leg, const mtPosition* position, const std::string& clock, SymbolClasses& classes,
                journalTrade& t) {
  double profit = leg.profit, costs = leg.costs, sl = leg.sl, tp = leg.tp;
  t.Fills = leg.fills;
  if (leg.firstIn) {
    const mtDeal& first = *leg.firstIn;
    t.Broker = first.Symbol;
    t.Direction = directionOf(first.Type);
    t.OpenedAt = isoUTC(first.Time, clock);
    t.Magic = first.Magic;
    t.Entry = amount(leg.inVolume > 0 ? leg.inValue / leg.inVolume : first.Price);
    t.Volume = amount(leg.inVolume);
  } else if (position) {
    t.Broker = position->Symbol;
    t.Direction = directionOf(position->Side);
    t.OpenedAt = isoUTC(position->Time, clock);
    t.Magic = position->Magic;
    t.Entry = amount(position->Price);
    t.Volume = amount(position->Volume);
  } else {
    return false;
  }
  if (t.Direction.empty()) return false;

  if (position) {
    t.Status = "open";
    if (sl == 0) sl = position->SL;
    if (tp == 0) tp = position->TP;
    // The leg's deals hold what is already booked; the position adds its running profit and swap
    // on top.
    profit += position->Profit;
    costs += position->Swap;
  } else if (leg.lastOut && leg.outVolume >= leg.inVolume - kVolumeSlack) {
    t.Status = "closed";
    t.ClosedAt = isoUTC(leg.lastOut->Time, clock);
    t.Exit = amount(leg.outVolume > 0 ? leg.outValue / leg.outVolume : leg.lastOut->Price);
    t.ExitReason = leg.lastOut->Reason;
  } else {
    return false;  // open on paper, but the terminal holds no such position
  }

  t.SL = price(sl);
  t.TP = price(tp);
  t.Gross = money(profit);
  t.Fees = money(-costs);
  t.Net = money(profit + costs);
  const auto& names = classes.of(t.Broker);
  t.Asset = names.asset;
  t.Symbol = names.symbol;
  return true;
}

}  // namespace

std::vector<journalTrade> mt5Trades(const mtJournal& journal, std::int64_t now) {
  std::string clock = zone(journal, now);

  std::unordered_map<std::int64_t, std::vector<const mtDeal*>> groups;
  std::vector<std::int64_t> ids;
  for (const mtDeal& deal : journal.Deals) {
    if ((deal.Type != word::kBuy && deal.Type != word::kSell) || deal.Position <= 0 || deal.Symbol.empty())
      continue;
    auto [group, added] = groups.try_emplace(deal.Position);
    if (added) ids.push_back(deal.Position);
    group->second.push_back(&deal);
  }
  std::unordered_map<std::int64_t, const mtPosition*> positions;
  for (const mtPosition& position : journal.Positions) {
    auto [entry, added] = positions.insert_or_assign(position.ID, &position);
    // A position that has deals is in the list already; adding its id again would give its trades
    // twice.
    if (added && !groups.contains(position.ID)) ids.push_back(position.ID);
  }

  SymbolClasses classes(journal.Symbols);
  std::vector<journalTrade> out;
  out.reserve(ids.size());
  for (std::int64_t id : ids) {
    std::vector<const mtDeal*> deals;
    if (auto group = groups.find(id); group != groups.end()) deals = std::move(group->second);
    std::stable_sort(deals.begin(), deals.end(), [](const mtDeal* a, const mtDeal* b) {
      // Deals of the same second go by ticket. legsOf relies on this order: an exit placed before
      // its entry would spoil the open volume it works with.
      return a->Time != b->Time ? a->Time < b->Time : a->Ticket < b->Ticket;
    });
    auto open = positions.find(id);
    const mtPosition* position = open != positions.end() ? open->second : nullptr;
    std::vector<Leg> legs = legsOf(deals);
    for (std::size_t i = 0; i < legs.size(); ++i) {
      journalTrade t;
      t.ID = std::to_string(id);
      // Position 77, reversed once, gives the ids "77" and "77-2".
      if (i > 0) t.ID += "-" + std::to_string(i + 1);
      // Only the last leg can still be open.
      if (tradeOfLeg(legs[i], i + 1 == legs.size() ? position : nullptr, clock, classes, t))
        out.push_back(std::move(t));
    }
  }
  sortTrades(out);
  return out;
}

}  // namespace vc

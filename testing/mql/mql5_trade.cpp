// MQL5's trade class CTrade against the terminal's scripted trade server: each request takes
// the next answer the test set (else the usual one), is noted in the terminal's requests, and
// when it succeeds changes the positions, working orders and history as a server would.
#include "mql5.h"
// After the language, as an MQL program includes it.
#include "Trade/Trade.mqh"
#include "testing/mql/runtime.h"

namespace {

using vc::mqlrt::current;
using vc::mqlrt::mqlString;
using vc::mqlrt::toUtf8;

// The codes on which Send goes on to change the terminal and returns true; any other code leaves
// positions, orders and deals untouched.
bool success(uint code) {
  return code == TRADE_RETCODE_DONE || code == TRADE_RETCODE_PLACED || code == TRADE_RETCODE_DONE_PARTIAL;
}

std::string actionOf(const MqlTradeRequest& request) {
  // Indexed by the request's order type, so the names must stay in the order of ENUM_ORDER_TYPE,
  // from buy at 0 to sell stop limit at 7.
  static const char* const kinds[] = {"buy",      "sell",      "buy limit",      "sell limit",
                                      "buy stop", "sell stop", "buy stop limit", "sell stop limit"};
  switch (request.action) {
    case TRADE_ACTION_DEAL:
      // A deal that names a position is noted as "close", whichever side it trades; without one it
      // is an opening, noted by its side.
      return request.position ? "close" : kinds[request.type];
    case TRADE_ACTION_PENDING:
      return kinds[request.type];
    case TRADE_ACTION_SLTP:
    case TRADE_ACTION_MODIFY:
      return "modify";
    case TRADE_ACTION_REMOVE:
      return "delete";
    default:
      return "other";
  }
}

// Takes the terminal the caller already holds, and unlike selectedPosition neither uses the
// selection nor sets an error. The pointer is good until the positions are added to or erased
// from.
vc::mqlrt::Position* positionOf(vc::mqlrt::Terminal& t, ulong ticket) {
  for (auto& position : t.positions)
    if (position.ticket == ticket) return &position;
  return nullptr;
}

vc::mqlrt::WorkingOrder* orderOf(vc::mqlrt::Terminal& t, ulong ticket) {
  for (auto& order : t.orders)
    if (order.ticket == ticket) return &order;
  return nullptr;
}

// Whether a price is a whole number of the symbol's ticks (0, no price, is).
bool onTick(const vc::mqlrt::Terminal& t, const MqlTradeRequest& r, double price) {
  for (const auto& symbol : t.symbols)
    if (symbol.name == toUtf8(r.symbol) && symbol.tickSize > 0) {
      // Division of doubles is seldom exact, so the count of ticks may miss a whole number by a
      // hair. With a tick of 0.01, 1.25 gives about 125 and passes; 1.255 gives about 125.5, half
      // a tick off, and fails.
      double ticks = price / symbol.tickSize;
      return std::fabs(ticks - std::round(ticks)) < 1e-6;
    }
  // A symbol the terminal doesn't list, or one without a tick size, has no grid to check against,
  // so any price passes.
  return true;
}

// The usual answer: "invalid price" for a price, stop loss or take profit off the symbol's
// tick; done (placed for a working order), "no changes" for a change that changes nothing,
// "invalid request" for a change of a position or order that isn't there.
uint usualAnswer(vc::mqlrt::Terminal& t, const MqlTradeRequest& r) {
  // The prices come first, so an off-tick stop loss answers "invalid price" even when the position
  // is missing too. Prices a request doesn't use are 0 and pass.
  if (!onTick(t, r, r.price) || !onTick(t, r, r.sl) || !onTick(t, r, r.tp))
    return TRADE_RETCODE_INVALID_PRICE;
  switch (r.action) {
    case TRADE_ACTION_PENDING:
      return TRADE_RETCODE_PLACED;
    case TRADE_ACTION_DEAL:
      // No position number means an opening, which needs nothing to exist beforehand.
      return !r.position || positionOf(t, r.position) ? TRADE_RETCODE_DONE : TRADE_RETCODE_INVALID;
    case TRADE_ACTION_SLTP: {
      vc::mqlrt::Position* p = positionOf(t, r.position);
      if (!p) return TRADE_RETCODE_INVALID;
      // An exact comparison works because execute stores the requested values unchanged: sending
      // the same stop loss and take profit twice gives done, then "no changes".
      return p->sl == r.sl && p->tp == r.tp ? TRADE_RETCODE_NO_CHANGES : TRADE_RETCODE_DONE;
    }
    case TRADE_ACTION_MODIFY: {
      vc::mqlrt::WorkingOrder* o = orderOf(t, r.order);
      if (!o) return TRADE_RETCODE_INVALID;
      return o->price == r.price && o->sl == r.sl && o->tp == r.tp ? TRADE_RETCODE_NO_CHANGES
                                                                   : TRADE_RETCODE_DONE;
    }
    case TRADE_ACTION_REMOVE:
      return orderOf(t, r.order) ? TRADE_RETCODE_DONE : TRADE_RETCODE_INVALID;
    default:
      return TRADE_RETCODE_INVALID;
  }
}

// Writes the deal into the history from the request and its result, so the result's deal number,
// volume and price must be set before the call. Profit, commission, swap and fee aren't filled in
// here and keep the Deal type's defaults.
void addDeal(vc::mqlrt::Terminal& t, const MqlTradeRequest& r, const MqlTradeResult& result, ulong position,
             bool in) {
  vc::mqlrt::Deal deal;
  deal.ticket = result.deal;
  deal.position = static_cast<std::int64_t>(position);
  deal.symbol = toUtf8(r.symbol);
  // The side of the deal, not of the position: closing a buy position is a sell deal with entry
  // Out.
  deal.type = r.type == ORDER_TYPE_BUY ? vc::mqlrt::DealType::Buy : vc::mqlrt::DealType::Sell;
  deal.entry = in ? vc::mqlrt::DealEntry::In : vc::mqlrt::DealEntry::Out;
  deal.reason = vc::mqlrt::DealReason::Expert;
  deal.time = t.brokerNow();
  deal.volume = result.volume;
  deal.price = result.price;
  deal.magic = static_cast<std::int64_t>(r.magic);
  deal.comment = toUtf8(r.comment);
  t.deals.push_back(deal);
}

// What a successful request changes.
void execute(vc::mqlrt::Terminal& t, const MqlTradeRequest& r, MqlTradeResult& result) {
  if (r.action == TRADE_ACTION_DEAL) {
    // Deals, orders and positions draw on one counter. With nextTicket at 100, an opening gets
    // deal 100 and order 101, and the position takes 101 as well.
    result.deal = t.nextTicket++;
    if (r.position) {
      vc::mqlrt::Position* p = positionOf(t, r.position);
      addDeal(t, r, result, r.position, false);
      p->volume -= result.volume;
      // What is left after a partial close stays open: 1.0 less 0.4 leaves 0.6. The small margin
      // stands in for zero, since 0.3 less 0.1 three times isn't exactly 0 in doubles. The erase
      // ends the use of p, so nothing may read it afterwards.
      if (p->volume <= 1e-9) std::erase_if(t.positions, [&](auto& x) { return x.ticket == r.position; });
      return;
    }
    result.order = t.nextTicket++;
    // An opening adds a position of its own, even when the symbol already has one; volumes aren't
    // netted.
    vc::mqlrt::Position p;
    p.ticket = result.order;
    p.identifier = static_cast<std::int64_t>(result.order);
    p.symbol = toUtf8(r.symbol);
    p.buy = r.type == ORDER_TYPE_BUY;
    p.time = t.brokerNow();
    p.volume = result.volume;
    p.price = p.current = result.price;
    p.sl = r.sl;
    p.tp = r.tp;
    p.magic = static_cast<std::int64_t>(r.magic);
    p.comment = toUtf8(r.comment);
    t.positions.push_back(p);
    addDeal(t, r, result, result.order, true);
  } else if (r.action == TRADE_ACTION_PENDING) {
    result.order = t.nextTicket++;
    // The values go in by position, so they must follow the field order of WorkingOrder. The
    // volume is the request's and not the result's.
    t.orders.push_back({result.order, toUtf8(r.symbol), static_cast<vc::mqlrt::OrderType>(r.type), r.volume,
                        r.price, r.sl, r.tp, r.stoplimit, static_cast<std::int64_t>(r.magic),
                        toUtf8(r.comment)});
  } else if (r.action == TRADE_ACTION_SLTP) {
    vc::mqlrt::Position* p = positionOf(t, r.position);
    p->sl = r.sl;
    p->tp = r.tp;
  } else if (r.action == TRADE_ACTION_MODIFY) {
    vc::mqlrt::WorkingOrder* o = orderOf(t, r.order);
    o->price = r.price;
    o->sl = r.sl;
    o->tp = r.tp;
    o->stopLimit = r.stoplimit;
  } else if (r.action == TRADE_ACTION_REMOVE) {
    std::erase_if(t.orders, [&](auto& x) { return x.ticket == r.order; });
  }
}

}  // namespace

// The empty parentheses value-initialise the request and the result, so the Result methods can be
// read before the first request. Deviation and filling start at 10 and fill-or-kill.
CTrade::CTrade() : m_request(), m_result(), m_magic(0), m_deviation(10), m_type_filling(ORDER_FILLING_FOK) {}

void CTrade::SetExpertMagicNumber(const ulong magic) {
  m_magic = magic;
}

void CTrade::SetDeviationInPoints(const ulong deviation) {
  m_deviation = deviation;
}

void CTrade::SetTypeFilling(const ENUM_ORDER_TYPE_FILLING filling) {
  m_type_filling = filling;
}

// Fill-or-kill when the symbol allows it, else immediate-or-cancel; false when it allows neither.
bool CTrade::SetTypeFillingBySymbol(const string symbol) {
  // An unknown symbol gives 0 here, so neither bit is set: the method returns false and the
  // filling stays as it was.
  long filling = SymbolInfoInteger(symbol, SYMBOL_FILLING_MODE);
  if (filling & SYMBOL_FILLING_FOK) {
    m_type_filling = ORDER_FILLING_FOK;
    return true;
  }
  if (filling & SYMBOL_FILLING_IOC) {
    m_type_filling = ORDER_FILLING_IOC;
    return true;
  }
  return false;
}

// The request to the server, with the class's magic number, filling and deviation. OrderSend is true only for
// an accepted request (done, placed, partly done): what traders see of MetaTrader 5, where the reference
// speaks of the request's checks only. An answer the test scripted as not reaching the server returns false
// and leaves the last result as it was, as the trade class does when its own checks fail.
bool CTrade::Send() {
  // The methods that build a request reset it whole, so these settings have to be put in on each
  // send.
  m_request.magic = m_magic;
  m_request.type_filling = m_type_filling;
  // 0 counts as not set, so a deal can't ask for a deviation of 0 while the class's own is
  // something else.
  if (m_request.action == TRADE_ACTION_DEAL && m_request.deviation == 0) m_request.deviation = m_deviation;
  auto t = vc::mqlrt::terminal();
  vc::mqlrt::TradeAnswer answer;
  if (!t->answers.empty()) {
    answer = t->answers.front();
    // An answer serves one request and is used up even when it says the server wasn't reached.
    // Calls that return before Send, such as closing a position that isn't there, leave the queue
    // alone.
    t->answers.pop_front();
  }
  // Indexed by the filling type, so the order must be that of ENUM_ORDER_TYPE_FILLING.
  static const char* const fillings[] = {"fok", "ioc", "return"};
  // Copied before anything is executed, so the note shows what was asked. The values follow the
  // field order of TradeRequest: the fourth line is the position's ticket, or the order's when no
  // position is given, and the last is the return code, filled in once it is known.
  vc::mqlrt::TradeRequest noted{actionOf(m_request),
                                toUtf8(m_request.symbol),
                                m_request.position ? m_request.position : m_request.order,
                                m_request.volume,
                                m_request.price,
                                m_request.sl,
                                m_request.tp,
                                m_request.stoplimit,
                                fillings[m_request.type_filling],
                                m_request.magic,
                                toUtf8(m_request.comment),
                                0};
  if (!answer.reachesServer) {
    // Noted all the same, with the return code still 0.
    t->requests.push_back(noted);
    return false;
  }
  // Starts afresh, so a refused request doesn't show the deal, order or price of the one before.
  m_result = MqlTradeResult();
  // A scripted code other than 0 wins outright, and the tick and existence checks of usualAnswer
  // are then not made.
  m_result.retcode = answer.retcode ? answer.retcode : usualAnswer(*t, m_request);
  noted.retcode = m_result.retcode;
  // Noted before the success test, so refused requests are in the list too.
  t->requests.push_back(noted);
  if (const vc::mqlrt::Symbol* symbol = t->findSymbol(toUtf8(m_request.symbol))) {
    m_result.bid = symbol->bid;
    m_result.ask = symbol->ask;
  }
  if (!success(m_result.retcode)) return false;
  // A scripted partial fill of 0.4 on a request for 1.0 gives 0.4. A negative filled means no
  // amount was given, and the full volume counts.
  m_result.volume =
      m_result.retcode == TRADE_RETCODE_DONE_PARTIAL && answer.filled >= 0 ? answer.filled : m_request.volume;
  // Other requests leave the result's price as the fresh result has it. This must come before
  // execute, which copies the price into the deal and the position.
  if (m_request.action == TRADE_ACTION_DEAL) m_result.price = m_request.price;
  execute(*t, m_request, m_result);
  return true;
}

namespace {

// A market request at the price of its side: the ask to buy, the bid to sell.
void marketRequest(MqlTradeRequest& r, ENUM_ORDER_TYPE type, double volume, const string& symbol,
                   double price, double sl, double tp, const string& comment) {
  // Clears what an earlier request left, above all the position number, which would turn an
  // opening into a close.
  r = MqlTradeRequest();
  r.action = TRADE_ACTION_DEAL;
  r.type = type;
  // An empty symbol means the chart's. It has to be settled before the price, which is looked up
  // by it.
  r.symbol = symbol.text.empty() ? mqlString(current().chartSymbol) : symbol;
  r.volume = volume;
  // 0 means no price was given. For an unknown symbol the lookup gives 0 as well and sets the
  // error.
  r.price =
      price != 0.0 ? price : SymbolInfoDouble(r.symbol, type == ORDER_TYPE_BUY ? SYMBOL_ASK : SYMBOL_BID);
  r.sl = sl;
  r.tp = tp;
  r.comment = comment;
}

void pendingRequest(MqlTradeRequest& r, ENUM_ORDER_TYPE type, double volume, double price,
                    const string& symbol, double sl, double tp, ENUM_ORDER_TYPE_TIME type_time,
                    datetime expiration, const string& comment) {
  r = MqlTradeRequest();
  r.action = TRADE_ACTION_PENDING;
  r.type = type;
  r.symbol = symbol.text.empty() ? mqlString(current().chartSymbol) : symbol;
  r.volume = volume;
  // Taken as given: unlike a market request, a price of 0 isn't replaced by the bid or ask.
  r.price = price;
  r.sl = sl;
  r.tp = tp;
  r.type_time = type_time;
  r.expiration = expiration;
  r.comment = comment;
}

}  // namespace

bool CTrade::Buy(const double volume, const string symbol, double price, const double sl, const double tp,
                 const string comment) {
  marketRequest(m_request, ORDER_TYPE_BUY, volume, symbol, price, sl, tp, comment);
  return Send();
}

bool CTrade::Sell(const double volume, const string symbol, double price, const double sl, const double tp,
                  const string comment) {
  marketRequest(m_request, ORDER_TYPE_SELL, volume, symbol, price, sl, tp, comment);
  return Send();
}

// The four methods differ in their order type alone, so one body serves them all.
#define VC_PENDING(Method, Type)                                                                        \
  bool CTrade::Method(const double volume, const double price, const string symbol, const double sl,    \
                      const double tp, const ENUM_ORDER_TYPE_TIME type_time, const datetime expiration, \
                      const string comment) {                                                           \
    pendingRequest(m_request, Type, volume, price, symbol, sl, tp, type_time, expiration, comment);     \
    return Send();                                                                                      \
  }
VC_PENDING(BuyLimit, ORDER_TYPE_BUY_LIMIT)
VC_PENDING(SellLimit, ORDER_TYPE_SELL_LIMIT)
VC_PENDING(BuyStop, ORDER_TYPE_BUY_STOP)
VC_PENDING(SellStop, ORDER_TYPE_SELL_STOP)
#undef VC_PENDING

// Closes the whole position at the price of the other side; false, without a request, when
// the position can't be selected.
bool CTrade::PositionClose(const ulong ticket, const ulong deviation) {
  // Also selects the position, so that the PositionGet calls below read this one.
  if (!PositionSelectByTicket(ticket)) return false;
  bool buy = PositionGetInteger(POSITION_TYPE) == POSITION_TYPE_BUY;
  // A long position of 0.5 becomes a sell of 0.5 at the bid, a short one a buy at the ask; the
  // price of 0.0 asks marketRequest to look it up.
  marketRequest(m_request, buy ? ORDER_TYPE_SELL : ORDER_TYPE_BUY, PositionGetDouble(POSITION_VOLUME),
                PositionGetString(POSITION_SYMBOL), 0.0, 0.0, 0.0, string());
  // Set after marketRequest, which resets the whole request. This number is what makes the deal a
  // close.
  m_request.position = ticket;
  // All bits set stands for no deviation given, and the class's own is used.
  m_request.deviation = deviation == ~0ul ? m_deviation : deviation;
  return Send();
}

// The first position of the symbol.
bool CTrade::PositionClose(const string symbol, const ulong deviation) {
  // PositionGetTicket selects each position in turn, so the symbol read is that position's and
  // selectedPosition is its ticket at the match. The loop ends there, so further positions of the
  // symbol stay open and the shrinking list is no concern.
  for (int i = 0; i < PositionsTotal(); ++i)
    if (PositionGetTicket(i) != 0 && PositionGetString(POSITION_SYMBOL) == symbol)
      return PositionClose(current().selectedPosition, deviation);
  return false;
}

bool CTrade::PositionModify(const ulong ticket, const double sl, const double tp) {
  if (!PositionSelectByTicket(ticket)) return false;
  m_request = MqlTradeRequest();
  m_request.action = TRADE_ACTION_SLTP;
  m_request.position = ticket;
  // The server needs the symbol to check the prices against its tick and to report bid and ask.
  m_request.symbol = PositionGetString(POSITION_SYMBOL);
  // Both levels are replaced: to change one, pass the other's present value, since 0 overwrites
  // it.
  m_request.sl = sl;
  m_request.tp = tp;
  return Send();
}

bool CTrade::PositionModify(const string symbol, const double sl, const double tp) {
  for (int i = 0; i < PositionsTotal(); ++i)
    if (PositionGetTicket(i) != 0 && PositionGetString(POSITION_SYMBOL) == symbol)
      return PositionModify(current().selectedPosition, sl, tp);
  return false;
}

bool CTrade::OrderModify(const ulong ticket, const double price, const double sl, const double tp,
                         const ENUM_ORDER_TYPE_TIME type_time, const datetime expiration,
                         const double stoplimit) {
  m_request = MqlTradeRequest();
  m_request.action = TRADE_ACTION_MODIFY;
  m_request.order = ticket;
  // A missing order doesn't stop the call, unlike in PositionModify: the request goes out without
  // a symbol, is noted and uses up a scripted answer.
  if (OrderSelect(ticket)) m_request.symbol = OrderGetString(ORDER_SYMBOL);
  // The order's price, stop loss, take profit and stop-limit price are all overwritten on success,
  // so the caller passes the present value of those to keep.
  m_request.price = price;
  m_request.sl = sl;
  m_request.tp = tp;
  m_request.type_time = type_time;
  m_request.expiration = expiration;
  m_request.stoplimit = stoplimit;
  return Send();
}

bool CTrade::OrderDelete(const ulong ticket) {
  m_request = MqlTradeRequest();
  m_request.action = TRADE_ACTION_REMOVE;
  m_request.order = ticket;
  // As in OrderModify, an order that isn't there is still sent, and the server's answer decides.
  if (OrderSelect(ticket)) m_request.symbol = OrderGetString(ORDER_SYMBOL);
  return Send();
}

uint CTrade::ResultRetcode() const {
  // Belongs to the last request that reached the server. When a call returns false without
  // reaching it, this is still the earlier code.
  return m_result.retcode;
}

// The short name of the return code (the reference gives no texts).
string CTrade::ResultRetcodeDescription() const {
  switch (m_result.retcode) {
    case TRADE_RETCODE_REQUOTE:
      return "requote"_s;
    case TRADE_RETCODE_REJECT:
      return "rejected"_s;
    case TRADE_RETCODE_PLACED:
      return "placed"_s;
    case TRADE_RETCODE_DONE:
      return "done"_s;
    case TRADE_RETCODE_DONE_PARTIAL:
      return "done partially"_s;
    case TRADE_RETCODE_ERROR:
      return "error"_s;
    case TRADE_RETCODE_INVALID:
      return "invalid request"_s;
    case TRADE_RETCODE_INVALID_VOLUME:
      return "invalid volume"_s;
    case TRADE_RETCODE_INVALID_PRICE:
      return "invalid price"_s;
    case TRADE_RETCODE_INVALID_STOPS:
      return "invalid stops"_s;
    case TRADE_RETCODE_MARKET_CLOSED:
      return "market closed"_s;
    case TRADE_RETCODE_NO_MONEY:
      return "no money"_s;
    case TRADE_RETCODE_NO_CHANGES:
      return "no changes"_s;
    case TRADE_RETCODE_INVALID_FILL:
      return "invalid fill"_s;
  }
  // Codes not listed above show their number, among them the 0 of a request not yet answered.
  return mqlString("unknown retcode " + std::to_string(m_result.retcode));
}

double CTrade::ResultPrice() const {
  return m_result.price;
}

double CTrade::ResultVolume() const {
  return m_result.volume;
}

ulong CTrade::ResultOrder() const {
  // For an opening this is also the new position's ticket, for a pending order the working
  // order's. A close doesn't set it.
  return m_result.order;
}

ulong CTrade::ResultDeal() const {
  // The HistoryDealGet functions take this ticket at once, without a HistorySelect first.
  return m_result.deal;
}

// MQL5's view of the terminal: its and the program's permissions, the account, symbols,
// positions, working orders and the deal history.
#include "mql5.h"
#include "testing/mql/runtime.h"

namespace {

using vc::mqlrt::current;
using vc::mqlrt::mqlString;
using vc::mqlrt::setError;
using vc::mqlrt::terminal;
using vc::mqlrt::toUtf8;

// The lookups below set these codes and return null or 0; nothing is thrown, so a caller learns of
// a failure from the empty value and the error.
constexpr int kUnknownSymbol = 4301;  // ERR_MARKET_UNKNOWN_SYMBOL
constexpr int kNoPosition = 4753;     // ERR_TRADE_POSITION_NOT_FOUND
constexpr int kNoOrder = 4754;        // ERR_TRADE_ORDER_NOT_FOUND
constexpr int kNoDeal = 4755;         // ERR_TRADE_DEAL_NOT_FOUND

// The getters below cast the runtime's enums straight to MQL5's numbers, and the trade class casts
// order types the other way, so the two numberings must agree. Each line compares one member of
// its enum; whoever adds or moves a member has to compare the others as well.
static_assert(ACCOUNT_TRADE_MODE_REAL == static_cast<int>(vc::mqlrt::AccountMode::Real));
static_assert(DEAL_TYPE_COMMISSION == static_cast<int>(vc::mqlrt::DealType::Commission));
static_assert(DEAL_ENTRY_OUT_BY == static_cast<int>(vc::mqlrt::DealEntry::OutBy));
static_assert(DEAL_REASON_SO == static_cast<int>(vc::mqlrt::DealReason::StopOut));
static_assert(ORDER_TYPE_SELL_STOP_LIMIT == static_cast<int>(vc::mqlrt::OrderType::SellStopLimit));

vc::mqlrt::Symbol* symbolOf(const string& name) {
  vc::mqlrt::Symbol* symbol = current().terminal.findSymbol(toUtf8(name));
  if (!symbol) setError(kUnknownSymbol);
  return symbol;
}

// The selection is kept as a ticket and looked up anew at each read, so it survives positions
// being added or erased around it. Once the selected position itself is closed, the lookup finds
// nothing, sets the error and returns null.
vc::mqlrt::Position* selectedPosition() {
  for (auto& position : current().terminal.positions)
    if (position.ticket == current().selectedPosition) return &position;
  setError(kNoPosition);
  return nullptr;
}

// Works as selectedPosition does, with a selection of its own: selecting an order leaves the
// selected position alone, and the reverse.
vc::mqlrt::WorkingOrder* selectedOrder() {
  for (auto& order : current().terminal.orders)
    if (order.ticket == current().selectedOrder) return &order;
  setError(kNoOrder);
  return nullptr;
}

// Searches the whole deal list and not the tickets HistorySelect chose, so a deal outside the
// chosen range can still be read by its ticket.
const vc::mqlrt::Deal* dealOf(ulong ticket) {
  for (const auto& deal : current().terminal.deals)
    if (deal.ticket == ticket) return &deal;
  setError(kNoDeal);
  return nullptr;
}

}  // namespace

ENUM_TIMEFRAMES Period() {
  return static_cast<ENUM_TIMEFRAMES>(current().chartPeriod);
}

// ---- Strings, trimmed in place ------------------------------------------------------------

namespace {
bool blank(char16_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
}  // namespace

// Changes the caller's string and returns how many characters went: a tab, a space and "ab" become
// "ab" and give 2. The length is tested before the character, so a string of blanks ends the loop
// at its end and becomes empty.
int StringTrimLeft(string& string_var) {
  std::size_t n = 0;
  while (n < string_var.text.size() && blank(string_var.text[n])) ++n;
  string_var.text.erase(0, n);
  return static_cast<int>(n);
}

int StringTrimRight(string& string_var) {
  // n counts blanks back from the end. For "ab  " it looks at index 3, then 2, then stops at the b
  // at index 1 with n = 2, and the length goes from 4 to 2. As n < size is tested first, size - 1
  // - n can't wrap below 0, even for an empty string.
  std::size_t n = 0;
  while (n < string_var.text.size() && blank(string_var.text[string_var.text.size() - 1 - n])) ++n;
  string_var.text.resize(string_var.text.size() - n);
  return static_cast<int>(n);
}

// ---- The terminal and the program --------------------------------------------------------

int TerminalInfoInteger(int property_id) {
  // Any property but this one answers 0, the same as a permission that is off.
  return property_id == TERMINAL_TRADE_ALLOWED && terminal()->terminalTradeAllowed ? 1 : 0;
}

int MQLInfoInteger(int property_id) {
  return property_id == MQL_TRADE_ALLOWED && terminal()->programTradeAllowed ? 1 : 0;
}

// ---- The account ----------------------------------------------------------------------------

long AccountInfoInteger(ENUM_ACCOUNT_INFO_INTEGER property_id) {
  auto t = terminal();
  switch (property_id) {
    case ACCOUNT_LOGIN:
      return t->account.login;
    case ACCOUNT_TRADE_MODE:
      return static_cast<long>(t->account.mode);
    case ACCOUNT_LEVERAGE:
      return t->account.leverage;
    case ACCOUNT_TRADE_ALLOWED:
      return t->account.tradeAllowed;
    case ACCOUNT_TRADE_EXPERT:
      return t->account.expertAllowed;
  }
  return 0;
}

double AccountInfoDouble(ENUM_ACCOUNT_INFO_DOUBLE property_id) {
  auto t = terminal();
  // Whatever isn't the balance is answered with the equity.
  return property_id == ACCOUNT_BALANCE ? t->account.balance : t->account.equity;
}

string AccountInfoString(ENUM_ACCOUNT_INFO_STRING property_id) {
  auto t = terminal();
  switch (property_id) {
    case ACCOUNT_NAME:
      return mqlString(t->account.name);
    case ACCOUNT_SERVER:
      return mqlString(t->account.server);
    case ACCOUNT_CURRENCY:
      return mqlString(t->account.currency);
    case ACCOUNT_COMPANY:
      return mqlString(t->account.company);
  }
  return string();
}

datetime TimeTradeServer() {
  return terminal()->brokerNow();
}

// ---- Symbols -------------------------------------------------------------------------------

long SymbolInfoInteger(string name, ENUM_SYMBOL_INFO_INTEGER prop_id) {
  auto t = terminal();
  vc::mqlrt::Symbol* symbol = symbolOf(name);
  if (!symbol) return 0;
  // Anything but the digits is answered with the filling modes, a set of flag bits that
  // CTrade::SetTypeFillingBySymbol tests one by one.
  return prop_id == SYMBOL_DIGITS ? symbol->digits : symbol->fillingModes;
}

double SymbolInfoDouble(string name, ENUM_SYMBOL_INFO_DOUBLE prop_id) {
  auto t = terminal();
  vc::mqlrt::Symbol* symbol = symbolOf(name);
  if (!symbol) return 0;
  // One unit of the last digit quoted: 5 digits give 0.00001, 2 give 0.01.
  double point = std::pow(10.0, -symbol->digits);
  switch (prop_id) {
    case SYMBOL_BID:
      return symbol->bid;
    case SYMBOL_ASK:
      return symbol->ask;
    case SYMBOL_POINT:
      return point;
    case SYMBOL_TRADE_TICK_VALUE:
      return symbol->tickValue;
    case SYMBOL_TRADE_TICK_SIZE:
      // A symbol without a tick size of its own reports its point here. The trade server's tick
      // check doesn't use this fallback: it lets any price of such a symbol through.
      return symbol->tickSize > 0 ? symbol->tickSize : point;
    case SYMBOL_TRADE_CONTRACT_SIZE:
      return symbol->contract;
    case SYMBOL_VOLUME_MIN:
      return symbol->volumeMin;
    case SYMBOL_VOLUME_MAX:
      return symbol->volumeMax;
    case SYMBOL_VOLUME_STEP:
      return symbol->volumeStep;
  }
  return 0;
}

string SymbolInfoString(string name, ENUM_SYMBOL_INFO_STRING) {
  auto t = terminal();
  vc::mqlrt::Symbol* symbol = symbolOf(name);
  return symbol ? mqlString(symbol->path) : string();
}

// ---- Positions ------------------------------------------------------------------------------

int PositionsTotal() {
  return static_cast<int>(terminal()->positions.size());
}

ulong PositionGetTicket(int index) {
  auto t = terminal();
  // An index out of range sets the error and returns 0, which the loops in CTrade take as no
  // position. The earlier selection stays.
  if (index < 0 || index >= static_cast<int>(t->positions.size())) {
    setError(kNoPosition);
    return 0;
  }
  // Reading the ticket also selects the position, and the PositionGet functions then answer for
  // it. CTrade's methods that take a symbol depend on this.
  return current().selectedPosition = t->positions[static_cast<std::size_t>(index)].ticket;
}

bool PositionSelectByTicket(ulong ticket) {
  auto t = terminal();
  for (const auto& position : t->positions)
    if (position.ticket == ticket) {
      // The selection changes only once the ticket has been found; a failed call leaves the
      // earlier one in force, where MQL4's OrderSelect clears it.
      current().selectedPosition = ticket;
      return true;
    }
  setError(kNoPosition);
  return false;
}

long PositionGetInteger(ENUM_POSITION_PROPERTY_INTEGER property_id) {
  auto t = terminal();
  const vc::mqlrt::Position* p = selectedPosition();
  // The lookup has already set the error, so a 0 from here can be told from a real 0 by that.
  if (!p) return 0;
  switch (property_id) {
    case POSITION_TIME:
      return p->time;
    case POSITION_TYPE:
      return p->buy ? POSITION_TYPE_BUY : POSITION_TYPE_SELL;
    case POSITION_MAGIC:
      return p->magic;
    case POSITION_IDENTIFIER:
      return p->identifier;
  }
  return 0;
}

double PositionGetDouble(ENUM_POSITION_PROPERTY_DOUBLE property_id) {
  auto t = terminal();
  const vc::mqlrt::Position* p = selectedPosition();
  if (!p) return 0;
  switch (property_id) {
    case POSITION_VOLUME:
      return p->volume;
    case POSITION_PRICE_OPEN:
      return p->price;
    case POSITION_SL:
      return p->sl;
    case POSITION_TP:
      return p->tp;
    case POSITION_PRICE_CURRENT:
      return p->current;
    case POSITION_SWAP:
      return p->swap;
    case POSITION_PROFIT:
      return p->profit;
  }
  return 0;
}

string PositionGetString(ENUM_POSITION_PROPERTY_STRING property_id) {
  auto t = terminal();
  const vc::mqlrt::Position* p = selectedPosition();
  if (!p) return string();
  // Any property but the symbol gives the comment.
  return mqlString(property_id == POSITION_SYMBOL ? p->symbol : p->comment);
}

// ---- Working orders -------------------------------------------------------------------------

int OrdersTotal() {
  // Working orders only; open positions are counted by PositionsTotal.
  return static_cast<int>(terminal()->orders.size());
}

ulong OrderGetTicket(int index) {
  auto t = terminal();
  if (index < 0 || index >= static_cast<int>(t->orders.size())) {
    setError(kNoOrder);
    return 0;
  }
  // Selects the order as well as returning its ticket, as PositionGetTicket does for positions.
  return current().selectedOrder = t->orders[static_cast<std::size_t>(index)].ticket;
}

bool OrderSelect(ulong ticket) {
  auto t = terminal();
  for (const auto& order : t->orders)
    if (order.ticket == ticket) {
      current().selectedOrder = ticket;
      return true;
    }
  setError(kNoOrder);
  return false;
}

// The property isn't looked at: the answer is the order's type whichever is asked for.
long OrderGetInteger(ENUM_ORDER_PROPERTY_INTEGER) {
  auto t = terminal();
  const vc::mqlrt::WorkingOrder* o = selectedOrder();
  return o ? static_cast<long>(o->type) : 0;
}

double OrderGetDouble(ENUM_ORDER_PROPERTY_DOUBLE property_id) {
  auto t = terminal();
  const vc::mqlrt::WorkingOrder* o = selectedOrder();
  if (!o) return 0;
  switch (property_id) {
    case ORDER_VOLUME_CURRENT:
      return o->volume;
    case ORDER_PRICE_OPEN:
      return o->price;
    case ORDER_SL:
      return o->sl;
    case ORDER_TP:
      return o->tp;
    case ORDER_PRICE_STOPLIMIT:
      return o->stopLimit;
  }
  return 0;
}

// Gives the order's symbol for any property, or an empty string and the error when the selected
// order is gone.
string OrderGetString(ENUM_ORDER_PROPERTY_STRING) {
  auto t = terminal();
  const vc::mqlrt::WorkingOrder* o = selectedOrder();
  return o ? mqlString(o->symbol) : string();
}

// ---- The deal history ------------------------------------------------------------------------

bool HistorySelect(datetime from_date, datetime to_date) {
  auto t = terminal();
  auto& chosen = current().historyDeals;
  // Each call replaces the last choice. Both ends of the range count: deals at 10, 20 and 30 with
  // a range of 10 to 20 leave two tickets. A deal made afterwards isn't in the list until
  // HistorySelect is called again.
  chosen.clear();
  for (const auto& deal : t->deals)
    if (deal.time >= from_date && deal.time <= to_date) chosen.push_back(deal.ticket);
  // True even when no deal falls in the range; HistoryDealsTotal is then 0.
  return true;
}

int HistoryDealsTotal() {
  return static_cast<int>(current().historyDeals.size());
}

ulong HistoryDealGetTicket(int index) {
  auto& chosen = current().historyDeals;
  if (index < 0 || index >= static_cast<int>(chosen.size())) {
    setError(kNoDeal);
    return 0;
  }
  // Nothing is selected here, unlike with positions and orders: the functions below take the
  // deal's ticket on each call.
  return chosen[static_cast<std::size_t>(index)];
}

long HistoryDealGetInteger(ulong ticket_number, ENUM_DEAL_PROPERTY_INTEGER property_id) {
  auto t = terminal();
  const vc::mqlrt::Deal* d = dealOf(ticket_number);
  if (!d) return 0;
  switch (property_id) {
    case DEAL_TIME:
      return d->time;
    case DEAL_TYPE:
      return static_cast<long>(d->type);
    case DEAL_ENTRY:
      return static_cast<long>(d->entry);
    case DEAL_MAGIC:
      return d->magic;
    case DEAL_REASON:
      return static_cast<long>(d->reason);
    case DEAL_POSITION_ID:
      return d->position;
  }
  return 0;
}

double HistoryDealGetDouble(ulong ticket_number, ENUM_DEAL_PROPERTY_DOUBLE property_id) {
  auto t = terminal();
  const vc::mqlrt::Deal* d = dealOf(ticket_number);
  if (!d) return 0;
  switch (property_id) {
    case DEAL_VOLUME:
      return d->volume;
    case DEAL_PRICE:
      return d->price;
    case DEAL_COMMISSION:
      return d->commission;
    case DEAL_SWAP:
      return d->swap;
    case DEAL_PROFIT:
      return d->profit;
    case DEAL_FEE:
      return d->fee;
    case DEAL_SL:
      return d->sl;
    case DEAL_TP:
      return d->tp;
  }
  return 0;
}

string HistoryDealGetString(ulong ticket_number, ENUM_DEAL_PROPERTY_STRING property_id) {
  auto t = terminal();
  const vc::mqlrt::Deal* d = dealOf(ticket_number);
  if (!d) return string();
  // Any property but the symbol gives the comment.
  return mqlString(property_id == DEAL_SYMBOL ? d->symbol : d->comment);
}

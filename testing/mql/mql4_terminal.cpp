// MQL4's view of the terminal: the account, symbols, and the orders of the trade list and
// the account history.
#include "mql4.h"
#include "testing/mql/runtime.h"

namespace {

using vc::mqlrt::current;
using vc::mqlrt::mqlString;
using vc::mqlrt::terminal;
using vc::mqlrt::toUtf8;

// The selected order; an empty one (and error 4105, ERR_NO_ORDER_SELECTED) when none is.
const vc::mqlrt::Mt4Order& selected() {
  // Returned by reference, so it has to outlive the call, hence static. With nothing selected the
  // getters below don't stop: they set the error and read this order's default fields.
  static const vc::mqlrt::Mt4Order none;
  if (!current().selectedMt4) vc::mqlrt::setError(4105);
  return current().selectedMt4 ? *current().selectedMt4 : none;
}

}  // namespace

int Period() {
  return current().chartPeriod;
}

// ---- Strings: the trimmed copy ---------------------------------------------------------------

string StringTrimLeft(const string text) {
  string out = text;
  // The text starts at the first character that isn't a space, tab, CR or LF: for "  ab " n is 2
  // and "ab " is left. A text of blanks alone finds none (npos) and is erased whole.
  std::size_t n = out.text.find_first_not_of(u" \t\r\n");
  out.text.erase(0, n == std::u16string::npos ? out.text.size() : n);
  return out;
}

string StringTrimRight(const string text) {
  string out = text;
  // n is the index of the last character kept, so the new length is n + 1: "ab  " gives 1 and is
  // cut to 2. Nothing but blanks gives npos, and the length becomes 0.
  std::size_t n = out.text.find_last_not_of(u" \t\r\n");
  out.text.resize(n == std::u16string::npos ? 0 : n + 1);
  return out;
}

// ---- The account ----------------------------------------------------------------------------

long AccountInfoInteger(int property_id) {
  auto t = terminal();
  // A property not named here answers 0, and no error is set.
  return property_id == ACCOUNT_LOGIN      ? t->account.login
         : property_id == ACCOUNT_LEVERAGE ? t->account.leverage
                                           : 0;
}

double AccountInfoDouble(int property_id) {
  auto t = terminal();
  return property_id == ACCOUNT_BALANCE  ? t->account.balance
         : property_id == ACCOUNT_EQUITY ? t->account.equity
                                         : 0;
}

string AccountInfoString(int property_id) {
  auto t = terminal();
  switch (property_id) {
    case ACCOUNT_SERVER:
      return mqlString(t->account.server);
    case ACCOUNT_CURRENCY:
      return mqlString(t->account.currency);
    case ACCOUNT_COMPANY:
      return mqlString(t->account.company);
  }
  return string();
}

bool IsDemo() {
  return terminal()->account.mode == vc::mqlrt::AccountMode::Demo;
}

// ---- Symbols -------------------------------------------------------------------------------

long SymbolInfoInteger(string name, ENUM_SYMBOL_INFO_INTEGER) {
  // The property parameter is unnamed and not looked at: whichever is asked for, the answer is the
  // symbol's digits.
  auto t = terminal();
  const vc::mqlrt::Symbol* symbol = t->findSymbol(toUtf8(name));
  return symbol ? symbol->digits : 0;
}

double SymbolInfoDouble(string name, ENUM_SYMBOL_INFO_DOUBLE) {
  auto t = terminal();
  const vc::mqlrt::Symbol* symbol = t->findSymbol(toUtf8(name));
  return symbol ? symbol->contract : 0;
}

string SymbolInfoString(string name, ENUM_SYMBOL_INFO_STRING) {
  auto t = terminal();
  const vc::mqlrt::Symbol* symbol = t->findSymbol(toUtf8(name));
  return symbol ? mqlString(symbol->path) : string();
}

// ---- Orders -------------------------------------------------------------------------------

namespace {
int countOf(bool history) {
  auto t = terminal();
  int n = 0;
  // The comparison adds 0 or 1. With history flags false, true, false, countOf(false) is 2 and
  // countOf(true) is 1.
  for (const auto& order : t->mt4Orders) n += order.history == history;
  return n;
}
}  // namespace

int OrdersTotal() {
  return countOf(false);
}

int OrdersHistoryTotal() {
  return countOf(true);
}

// By position in the trade list or the history, in the order the terminal holds them.
bool OrderSelect(int index, int select, int pool) {
  auto t = terminal();
  if (select != SELECT_BY_POS)
    vc::mqlrt::critical("OrderSelect: only SELECT_BY_POS is in the add-on runtime");
  // n counts the orders of the chosen pool alone, since n++ runs only after the pool has matched.
  // With history flags false, true, false and index 1 in the trade list, the first order compares
  // 0, the second is passed over, and the third compares 1 and is selected.
  int n = 0;
  for (const auto& order : t->mt4Orders)
    if (order.history == (pool == MODE_HISTORY) && n++ == index) {
      // A pointer into the terminal's own list, not a copy: the getters see later changes to the
      // order, and the selection holds only while that element stays in place.
      current().selectedMt4 = &order;
      return true;
    }
  // An index below 0 or past the end of the pool drops the earlier selection too, so the getters
  // then report that none is selected.
  current().selectedMt4 = nullptr;
  return false;
}

int OrderTicket() {
  return static_cast<int>(selected().ticket);
}
int OrderType() {
  return selected().type;
}
string OrderSymbol() {
  return mqlString(selected().symbol);
}
datetime OrderOpenTime() {
  return selected().openTime;
}
datetime OrderCloseTime() {
  return selected().closeTime;
}
double OrderLots() {
  return selected().lots;
}
double OrderOpenPrice() {
  return selected().openPrice;
}
double OrderClosePrice() {
  return selected().closePrice;
}
double OrderStopLoss() {
  return selected().sl;
}
double OrderTakeProfit() {
  return selected().tp;
}
double OrderProfit() {
  return selected().profit;
}
double OrderCommission() {
  return selected().commission;
}
double OrderSwap() {
  return selected().swap;
}
int OrderMagicNumber() {
  return static_cast<int>(selected().magic);
}
string OrderComment() {
  return mqlString(selected().comment);
}

// MQL5 as the MetaTrader 5 add-on uses it, declared in C++ with the argument lists of the MQL5
// reference, for the add-on's compile check (over the language core of mql_language.h).
#pragma once

#include "mql_language.h"

// The enumeration as the result lets it go straight to a parameter such as CopyRates's timeframe;
// C++ turns no plain int into an enumeration without a cast.
ENUM_TIMEFRAMES Period();

// Strings: trimmed in place, giving the number of characters cut.
int StringTrimLeft(string& string_var);
// The non-const reference needs a string variable. Nesting the two calls fails, because the inner
// one gives an int, which can't bind to it.
int StringTrimRight(string& string_var);

// Files.
int FileOpen(string file_name, int open_flags, short delimiter = '\t', uint codepage = CP_ACP);

// The terminal and the program.
enum ENUM_TERMINAL_INFO_INTEGER { TERMINAL_TRADE_ALLOWED = 8 };
enum ENUM_MQL_INFO_INTEGER { MQL_TRADE_ALLOWED = 5 };
// The parameter is a plain int, so an enumerator converts to it implicitly and the explicit values
// above, 8 and 5, are what gets passed.
int TerminalInfoInteger(int property_id);
int MQLInfoInteger(int property_id);

// The account.
enum ENUM_ACCOUNT_INFO_INTEGER {
  ACCOUNT_LOGIN,
  ACCOUNT_TRADE_MODE,
  ACCOUNT_LEVERAGE,
  ACCOUNT_TRADE_ALLOWED,
  ACCOUNT_TRADE_EXPERT
};
enum ENUM_ACCOUNT_INFO_DOUBLE { ACCOUNT_BALANCE, ACCOUNT_EQUITY };
enum ENUM_ACCOUNT_INFO_STRING { ACCOUNT_NAME, ACCOUNT_SERVER, ACCOUNT_CURRENCY, ACCOUNT_COMPANY };
// AccountInfoInteger gives the mode as a long, so a program compares it with these values or casts
// it: 2 is ACCOUNT_TRADE_MODE_REAL.
enum ENUM_ACCOUNT_TRADE_MODE {
  ACCOUNT_TRADE_MODE_DEMO = 0,
  ACCOUNT_TRADE_MODE_CONTEST = 1,
  ACCOUNT_TRADE_MODE_REAL = 2
};
// One enumeration for each result type: C++ converts neither an int nor another enumeration to the
// parameter's type, so ACCOUNT_SERVER passed here is an error instead of a wrong number at run
// time.
long AccountInfoInteger(ENUM_ACCOUNT_INFO_INTEGER property_id);
double AccountInfoDouble(ENUM_ACCOUNT_INFO_DOUBLE property_id);
string AccountInfoString(ENUM_ACCOUNT_INFO_STRING property_id);
datetime TimeTradeServer();

// Symbols.
enum ENUM_SYMBOL_INFO_INTEGER { SYMBOL_DIGITS, SYMBOL_FILLING_MODE };
// These two are bits of the SYMBOL_FILLING_MODE value, to be tested with `&`: a value of 3 allows
// both.
const int SYMBOL_FILLING_FOK = 1;
const int SYMBOL_FILLING_IOC = 2;
enum ENUM_SYMBOL_INFO_DOUBLE {
  SYMBOL_BID,
  SYMBOL_ASK,
  SYMBOL_POINT,
  SYMBOL_TRADE_TICK_VALUE,
  SYMBOL_TRADE_TICK_SIZE,
  SYMBOL_TRADE_CONTRACT_SIZE,
  SYMBOL_VOLUME_MIN,
  SYMBOL_VOLUME_MAX,
  SYMBOL_VOLUME_STEP
};
enum ENUM_SYMBOL_INFO_STRING { SYMBOL_PATH };
// The three calls split the properties by result type as the account's do;
// SYMBOL_TRADE_CONTRACT_SIZE, for one, compiles only with SymbolInfoDouble.
long SymbolInfoInteger(string name, ENUM_SYMBOL_INFO_INTEGER prop_id);
double SymbolInfoDouble(string name, ENUM_SYMBOL_INFO_DOUBLE prop_id);
string SymbolInfoString(string name, ENUM_SYMBOL_INFO_STRING prop_id);

// Positions.
enum ENUM_POSITION_PROPERTY_INTEGER { POSITION_TIME, POSITION_TYPE, POSITION_MAGIC, POSITION_IDENTIFIER };
enum ENUM_POSITION_PROPERTY_DOUBLE {
  POSITION_VOLUME,
  POSITION_PRICE_OPEN,
  POSITION_SL,
  POSITION_TP,
  POSITION_PRICE_CURRENT,
  POSITION_SWAP,
  POSITION_PROFIT
};
enum ENUM_POSITION_PROPERTY_STRING { POSITION_SYMBOL, POSITION_COMMENT };
enum ENUM_POSITION_TYPE { POSITION_TYPE_BUY = 0, POSITION_TYPE_SELL = 1 };
int PositionsTotal();
ulong PositionGetTicket(int index);
bool PositionSelectByTicket(ulong ticket);
// The getters take no ticket: they read the position selected last, by PositionGetTicket or
// PositionSelectByTicket. Selecting another one in between changes what they return.
long PositionGetInteger(ENUM_POSITION_PROPERTY_INTEGER property_id);
double PositionGetDouble(ENUM_POSITION_PROPERTY_DOUBLE property_id);
string PositionGetString(ENUM_POSITION_PROPERTY_STRING property_id);

// Working orders.
enum ENUM_ORDER_PROPERTY_INTEGER { ORDER_TYPE };
enum ENUM_ORDER_PROPERTY_DOUBLE {
  ORDER_VOLUME_CURRENT,
  ORDER_PRICE_OPEN,
  ORDER_SL,
  ORDER_TP,
  ORDER_PRICE_STOPLIMIT
};
enum ENUM_ORDER_PROPERTY_STRING { ORDER_SYMBOL };
// From 0 to 7 the even values buy and the odd ones sell: 4 is a buy stop, 5 a sell stop.
// ORDER_TYPE_CLOSE_BY, 8, falls outside that pattern.
enum ENUM_ORDER_TYPE {
  ORDER_TYPE_BUY = 0,
  ORDER_TYPE_SELL = 1,
  ORDER_TYPE_BUY_LIMIT = 2,
  ORDER_TYPE_SELL_LIMIT = 3,
  ORDER_TYPE_BUY_STOP = 4,
  ORDER_TYPE_SELL_STOP = 5,
  ORDER_TYPE_BUY_STOP_LIMIT = 6,
  ORDER_TYPE_SELL_STOP_LIMIT = 7,
  ORDER_TYPE_CLOSE_BY = 8
};
// Counted from 0, so ORDER_FILLING_FOK is 0 and ORDER_FILLING_IOC is 1, while the symbol's flags
// for the same policies are 1 and 2. One can't stand in for the other without a mapping.
enum ENUM_ORDER_TYPE_FILLING { ORDER_FILLING_FOK, ORDER_FILLING_IOC, ORDER_FILLING_RETURN };
enum ENUM_ORDER_TYPE_TIME { ORDER_TIME_GTC, ORDER_TIME_DAY, ORDER_TIME_SPECIFIED, ORDER_TIME_SPECIFIED_DAY };
enum ENUM_ORDER_STATE {
  ORDER_STATE_STARTED,
  ORDER_STATE_PLACED,
  ORDER_STATE_CANCELED,
  ORDER_STATE_PARTIAL,
  ORDER_STATE_FILLED,
  ORDER_STATE_REJECTED,
  ORDER_STATE_EXPIRED,
  ORDER_STATE_REQUEST_ADD,
  ORDER_STATE_REQUEST_MODIFY,
  ORDER_STATE_REQUEST_CANCEL
};
int OrdersTotal();
ulong OrderGetTicket(int index);
bool OrderSelect(ulong ticket);
// As with positions, these read the order selected last, by OrderGetTicket or OrderSelect.
long OrderGetInteger(ENUM_ORDER_PROPERTY_INTEGER property_id);
double OrderGetDouble(ENUM_ORDER_PROPERTY_DOUBLE property_id);
string OrderGetString(ENUM_ORDER_PROPERTY_STRING property_id);

// The deal history.
enum ENUM_DEAL_PROPERTY_INTEGER {
  DEAL_TIME,
  DEAL_TYPE,
  DEAL_ENTRY,
  DEAL_MAGIC,
  DEAL_REASON,
  DEAL_POSITION_ID
};
enum ENUM_DEAL_PROPERTY_DOUBLE {
  DEAL_VOLUME,
  DEAL_PRICE,
  DEAL_COMMISSION,
  DEAL_SWAP,
  DEAL_PROFIT,
  DEAL_FEE,
  DEAL_SL,
  DEAL_TP
};
enum ENUM_DEAL_PROPERTY_STRING { DEAL_SYMBOL, DEAL_COMMENT };
// The values count up from 0, so a new enumerator in the middle would shift those after it. Only 0
// and 1 are trades; from DEAL_TYPE_BALANCE, 2, on, the deals are balance operations and charges.
enum ENUM_DEAL_TYPE {
  DEAL_TYPE_BUY = 0,
  DEAL_TYPE_SELL,
  DEAL_TYPE_BALANCE,
  DEAL_TYPE_CREDIT,
  DEAL_TYPE_CHARGE,
  DEAL_TYPE_CORRECTION,
  DEAL_TYPE_BONUS,
  DEAL_TYPE_COMMISSION,
  DEAL_TYPE_COMMISSION_DAILY,
  DEAL_TYPE_COMMISSION_MONTHLY,
  DEAL_TYPE_COMMISSION_AGENT_DAILY,
  DEAL_TYPE_COMMISSION_AGENT_MONTHLY
};
enum ENUM_DEAL_ENTRY { DEAL_ENTRY_IN = 0, DEAL_ENTRY_OUT = 1, DEAL_ENTRY_INOUT = 2, DEAL_ENTRY_OUT_BY = 3 };
enum ENUM_DEAL_REASON {
  DEAL_REASON_CLIENT = 0,
  DEAL_REASON_MOBILE,
  DEAL_REASON_WEB,
  DEAL_REASON_EXPERT,
  DEAL_REASON_SL,
  DEAL_REASON_TP,
  DEAL_REASON_SO
};
// Must come before the calls below: it fills the list that HistoryDealsTotal counts and
// HistoryDealGetTicket indexes from 0.
bool HistorySelect(datetime from_date, datetime to_date);
int HistoryDealsTotal();
ulong HistoryDealGetTicket(int index);
// Unlike the position getters, these name their deal by ticket, so no deal has to be selected
// first.
long HistoryDealGetInteger(ulong ticket_number, ENUM_DEAL_PROPERTY_INTEGER property_id);
double HistoryDealGetDouble(ulong ticket_number, ENUM_DEAL_PROPERTY_DOUBLE property_id);
string HistoryDealGetString(ulong ticket_number, ENUM_DEAL_PROPERTY_STRING property_id);

// Trading: return codes, requests and results, and the structures of OnTradeTransaction.
const uint TRADE_RETCODE_REQUOTE = 10004;
// The codes are uint like MqlTradeResult::retcode, so comparing the two mixes no signs, and being
// constant expressions they can serve as case labels.
const uint TRADE_RETCODE_REJECT = 10006;
const uint TRADE_RETCODE_PLACED = 10008;
const uint TRADE_RETCODE_DONE = 10009;
const uint TRADE_RETCODE_DONE_PARTIAL = 10010;
const uint TRADE_RETCODE_ERROR = 10011;
const uint TRADE_RETCODE_INVALID = 10013;
const uint TRADE_RETCODE_INVALID_VOLUME = 10014;
const uint TRADE_RETCODE_INVALID_PRICE = 10015;
const uint TRADE_RETCODE_INVALID_STOPS = 10016;
const uint TRADE_RETCODE_MARKET_CLOSED = 10018;
const uint TRADE_RETCODE_NO_MONEY = 10019;
const uint TRADE_RETCODE_NO_CHANGES = 10025;
const uint TRADE_RETCODE_INVALID_FILL = 10030;
// Each value is written out because the numbers have gaps: counting on from 1 would make
// TRADE_ACTION_PENDING 2 instead of 5.
enum ENUM_TRADE_REQUEST_ACTIONS {
  TRADE_ACTION_DEAL = 1,
  TRADE_ACTION_PENDING = 5,
  TRADE_ACTION_SLTP = 6,
  TRADE_ACTION_MODIFY = 7,
  TRADE_ACTION_REMOVE = 8,
  TRADE_ACTION_CLOSE_BY = 10
};
enum ENUM_TRADE_TRANSACTION_TYPE {
  TRADE_TRANSACTION_ORDER_ADD = 0,
  TRADE_TRANSACTION_ORDER_UPDATE = 1,
  TRADE_TRANSACTION_ORDER_DELETE = 2,
  TRADE_TRANSACTION_HISTORY_ADD = 3,
  TRADE_TRANSACTION_HISTORY_UPDATE = 4,
  TRADE_TRANSACTION_HISTORY_DELETE = 5,
  TRADE_TRANSACTION_DEAL_ADD = 6,
  TRADE_TRANSACTION_DEAL_UPDATE = 7,
  TRADE_TRANSACTION_DEAL_DELETE = 8,
  TRADE_TRANSACTION_POSITION = 9,
  TRADE_TRANSACTION_REQUEST = 10
};
// A plain local variable of this type starts with its numbers and enumerations unset in C++; only
// the strings are constructed. With `= {}` the rest becomes zero, and a zero `action` is none of
// the enumerators.
struct MqlTradeRequest {
  ENUM_TRADE_REQUEST_ACTIONS action;
  ulong magic;
  ulong order;
  string symbol;
  double volume;
  double price;
  double stoplimit;
  double sl;
  double tp;
  ulong deviation;
  ENUM_ORDER_TYPE type;
  ENUM_ORDER_TYPE_FILLING type_filling;
  ENUM_ORDER_TYPE_TIME type_time;
  datetime expiration;
  string comment;
  ulong position;
  ulong position_by;
};
struct MqlTradeResult {
  uint retcode;
  ulong deal;
  ulong order;
  double volume;
  double price;
  double bid;
  double ask;
  string comment;
  uint request_id;
  int retcode_external;
};
// `type` here is the kind of transaction and the order's type is in `order_type`, whereas
// MqlTradeRequest::type is the order's type.
struct MqlTradeTransaction {
  ulong deal;
  ulong order;
  string symbol;
  ENUM_TRADE_TRANSACTION_TYPE type;
  ENUM_ORDER_TYPE order_type;
  ENUM_ORDER_STATE order_state;
  ENUM_DEAL_TYPE deal_type;
  ENUM_ORDER_TYPE_TIME time_type;
  datetime time_expiration;
  double price;
  double price_trigger;
  double price_sl;
  double price_tp;
  double volume;
  ulong position;
  ulong position_by;
};

// MQL4 as the MetaTrader 4 add-on uses it, declared in C++ with the argument lists of the MQL4
// reference, for the add-on's compile check (over the language core of mql_language.h).
#pragma once

#include "mql_language.h"

int Period();

// Strings: the trimmed copy is returned.
string StringTrimLeft(const string text);
string StringTrimRight(const string text);

// Files.
int FileOpen(string file_name, int open_flags, short delimiter = ';', uint codepage = CP_ACP);

// The account: the properties are plain integers in MQL4.
enum ENUM_ACCOUNT_INFO_INTEGER { ACCOUNT_LOGIN, ACCOUNT_LEVERAGE };
enum ENUM_ACCOUNT_INFO_DOUBLE { ACCOUNT_BALANCE, ACCOUNT_EQUITY };
enum ENUM_ACCOUNT_INFO_STRING { ACCOUNT_SERVER, ACCOUNT_CURRENCY, ACCOUNT_COMPANY };
long AccountInfoInteger(int property_id);
double AccountInfoDouble(int property_id);
string AccountInfoString(int property_id);
bool IsDemo();

// Symbols.
enum ENUM_SYMBOL_INFO_INTEGER { SYMBOL_DIGITS };
enum ENUM_SYMBOL_INFO_DOUBLE { SYMBOL_TRADE_CONTRACT_SIZE };
enum ENUM_SYMBOL_INFO_STRING { SYMBOL_PATH };
long SymbolInfoInteger(string name, ENUM_SYMBOL_INFO_INTEGER prop_id);
double SymbolInfoDouble(string name, ENUM_SYMBOL_INFO_DOUBLE prop_id);
string SymbolInfoString(string name, ENUM_SYMBOL_INFO_STRING prop_id);

// Orders: open ones and the account history.
const int OP_BUY = 0;
const int OP_SELL = 1;
const int SELECT_BY_POS = 0;
const int MODE_TRADES = 0;
const int MODE_HISTORY = 1;
int OrdersTotal();
int OrdersHistoryTotal();
bool OrderSelect(int index, int select, int pool = MODE_TRADES);
int OrderTicket();
int OrderType();
string OrderSymbol();
datetime OrderOpenTime();
datetime OrderCloseTime();
double OrderLots();
double OrderOpenPrice();
double OrderClosePrice();
double OrderStopLoss();
double OrderTakeProfit();
double OrderProfit();
double OrderCommission();
double OrderSwap();
int OrderMagicNumber();
string OrderComment();

// The journal file of one trading account, as the link add-on writes it: the account's
// details and its MetaTrader 5 positions and deals or MetaTrader 4 orders. Every time in it
// is wall seconds of the broker's clock; prices in quote terms, volumes in lots, money in
// the deposit currency.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"

namespace vc {

// One MetaTrader 5 open position.
struct mtPosition {
  std::int64_t ID = 0;
  std::string Symbol;
  std::string Side;  // "buy" or "sell"
  std::int64_t Time = 0;
  double Volume = 0;
  double Price = 0;
  double Current = 0;
  double SL = 0;  // 0 for none
  double TP = 0;
  double Profit = 0;
  double Swap = 0;
  std::int64_t Magic = 0;
  std::string Comment;
};

// One MetaTrader 5 deal; balance operations included.
struct mtDeal {
  std::int64_t Ticket = 0;
  std::int64_t Position = 0;  // 0 for balance operations
  std::string Symbol;
  std::string Type;    // "buy", "sell", "balance", "credit", ...
  std::string Entry;   // "in", "out", "inout", "outby" or ""
  std::string Reason;  // "sl", "tp", "stopout", "expert", "mobile", "web", "client"
  std::int64_t Time = 0;
  double Volume = 0;
  double Price = 0;
  double SL = 0;
  double TP = 0;
  double Profit = 0;  // for a balance deal the amount deposited or withdrawn
  double Commission = 0;
  double Swap = 0;
  double Fee = 0;
  std::int64_t Magic = 0;
  std::string Comment;
};

// One MetaTrader 4 order: open market orders first, then the account history.
struct mtOrder {
  std::int64_t Ticket = 0;
  std::string Symbol;
  std::string Type;  // "buy", "sell", "balance" or "credit"
  std::int64_t OpenTime = 0;
  std::int64_t CloseTime = 0;  // 0 while open
  double Lots = 0;
  double OpenPrice = 0;
  double ClosePrice = 0;
  double SL = 0;
  double TP = 0;
  double Profit = 0;
  double Commission = 0;
  double Swap = 0;
  std::int64_t Magic = 0;
  std::string Comment;  // MetaTrader 4 marks closes by [sl], [tp] and so: here
};

struct mtSymbol {
  std::string Path;  // the broker's symbol tree, such as Forex\Majors\EURUSD
  std::int64_t Digits = 0;
  double Contract = 0;
};

struct mtJournal {
  std::int64_t Version = 0;
  std::string Platform;  // "mt5" or "mt4"
  std::int64_t Login = 0;
  std::string Server;
  std::string Company;
  std::string Currency;
  std::string Mode;
  std::int64_t Leverage = 0;
  double Balance = 0;
  double Equity = 0;
  std::int64_t Offset = 0;   // the broker's clock minus UTC, in seconds
  std::int64_t Written = 0;  // wall seconds of the broker's clock, 0 when unknown
  std::vector<mtPosition> Positions;
  std::vector<mtDeal> Deals;
  std::vector<mtOrder> Orders;
  std::map<std::string, mtSymbol, std::less<>> Symbols;
};

// The journal that `bytes` holds, checked: "half-written or damaged: ..." for bad JSON or a
// value of the wrong type, "not a VelmoraChartsLink journal file" for a wrong version,
// platform or login. Bytes that are not UTF-8 read as U+FFFD.
[[nodiscard]] Result<mtJournal> parseJournal(std::string_view bytes);

// The journal of one file. A file named journal_<LOGIN>.json must hold that login.
[[nodiscard]] Result<mtJournal> readJournal(const fs::path& path);

// The journal files of a folder, full paths in byte order; empty when the folder is not set
// or can't be listed.
std::vector<fs::path> journalFiles(const fs::path& folder);

}  // namespace vc

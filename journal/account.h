// The summary of one trading account that travels with every journal upload.
#pragma once

#include <cstdint>
#include <string>

#include "core/text.h"
#include "journal/journal_file.h"
#include "time/clock.h"

namespace vc {

struct journalAccount {
  std::string Platform;  // "mt5", "mt4" or "binance"
  std::string Login;
  std::string Server;
  std::string Company;
  std::string Currency;  // upper case, "USD" when unknown
  std::string Mode;      // "real", "demo" or "contest"
  std::int64_t Leverage = 0;
  double Balance = 0;
  double Equity = 0;
  std::string Zone;       // the account clock's zone name
  double Deposits = 0;    // deposits minus withdrawals seen
  std::string FirstCash;  // UTC time of the earliest deposit seen
  std::string At;         // when the summary was made, UTC
};

// The summary of a MetaTrader journal, made at `now` (Unix seconds).
journalAccount account(const mtJournal& journal, std::int64_t now = unixNow());

}  // namespace vc

// A trade as the service's journal receives it, built from MetaTrader journals and from
// Binance fills alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vc {

struct journalTrade {
  std::string ID;              // unique within one account
  std::string Symbol;          // after cleanSymbol
  std::string Broker;          // the broker's symbol unchanged
  std::string Asset;           // "crypto", "forex", "commodities", "indices", "stocks", "futures", "other"
  std::string Direction;       // "long" or "short"
  std::string Status;          // "open" or "closed"
  std::string OpenedAt;        // UTC, YYYY-MM-DDTHH:MM:SSZ
  std::string ClosedAt;        // closed trades only
  double Volume = 0;           // entered volume
  double Entry = 0;            // volume-weighted entry price
  std::optional<double> Exit;  // volume-weighted exit price, closed trades only
  std::optional<double> SL;
  std::optional<double> TP;
  double Gross = 0;  // profit before costs, account currency
  double Fees = 0;   // costs as a positive number
  double Net = 0;    // profit after costs
  std::string ExitReason;
  std::int64_t Magic = 0;  // 0 for manual trading
  std::int64_t Fills = 0;  // deals or fills that make up the trade
};

// A price for the service: absent for 0, not-a-number and infinities, otherwise rounded to 8
// decimals.
std::optional<double> price(double x);

// Money rounded to 2 decimals, prices and volumes to 8: x × 10^n rounded half away from zero,
// divided by 10^n.
double money(double x);
double amount(double x);

}  // namespace vc

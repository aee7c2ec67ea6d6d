// TEMPORARY: stands in for the journal's trade record until that folder exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <ctime>

namespace vc {

// A closed or open trade as plain values. The optional prices tell "not set" apart from a price of
// 0.
struct journalTrade {
  std::string id, symbol, broker, asset, direction, status, openedAt, closedAt;
  double volume = 0, entry = 0;
  std::optional<double> exit, sl, tp;
  double gross = 0, fees = 0, net = 0;
  std::string exitReason;
  std::int64_t magic = 0;
  int fills = 0;
};

// Hands the symbol back unchanged.
inline std::string cleanSymbol(std::string s) { return s; }

// Takes whole seconds, so milliseconds have to be divided by 1000 first; 0 gives
// "1970-01-01T00:00:00Z".
inline std::string isoUTCStub(std::int64_t seconds) {
  std::time_t t = seconds;
  std::tm tm{};
  gmtime_r(&t, &tm);
  // A four-digit year needs 20 characters and the terminator.
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

}  // namespace vc

namespace vc {
struct journalAccount {
  std::string platform, login, server, company, currency, mode;
  std::int64_t leverage = 0;
  double balance = 0, equity = 0;
  std::string zone;
  double deposits = 0;
  std::string firstDepositAt, at;
};
}  // namespace vc

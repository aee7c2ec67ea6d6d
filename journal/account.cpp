/*
 * Turns a journal into the account summary: text is trimmed and given defaults, amounts go through
 * `money`. The zone is worked out first, because the first deposit's broker time needs it to
 * become UTC. Balance rows are summed from both the deals and the orders into one total.
 */
#include "journal/account.h"

#include <optional>

#include "journal/broker_time.h"
#include "journal/trade.h"
#include "link/journal_format.h"
#include "time/clock.h"

namespace vc {

namespace {

// Adds one balance operation: deposits count up, withdrawals down.
void addCash(double amount, std::int64_t time, double& sum, std::optional<std::int64_t>& first) {
  if (amount == 0) return;
  sum += amount;
  // Rows may come in any order, so the earliest time wins, not the first row. Withdrawals change
  // the sum but never this time.
  if (amount > 0 && (!first || time < *first)) first = time;
}

}  // namespace

journalAccount account(const mtJournal& journal, std::int64_t now) {
  journalAccount a;
  std::string clock = zone(journal, now);
  a.Platform = journal.Platform;
  a.Login = std::to_string(journal.Login);
  a.Server = trim(journal.Server);
  a.Company = trim(journal.Company);
  a.Currency = toUpperAscii(firstNonEmpty({trim(journal.Currency), "USD"}));
  a.Mode = firstNonEmpty({journal.Mode, "real"});
  a.Leverage = journal.Leverage;
  a.Balance = money(journal.Balance);
  a.Equity = money(journal.Equity);
  a.Zone = clock;
  a.At = utcText(now);

  double deposits = 0;
  std::optional<std::int64_t> firstDeposit;
  for (const mtDeal& deal : journal.Deals)
    if (deal.Type == link::journal::kBalanceType) addCash(deal.Profit, deal.Time, deposits, firstDeposit);
  for (const mtOrder& order : journal.Orders)
    if (order.Type == link::journal::kBalanceType)
      addCash(order.Profit, order.OpenTime, deposits, firstDeposit);
  a.Deposits = money(deposits);
  // Without a deposit FirstCash stays empty.
  if (firstDeposit) a.FirstCash = isoUTC(*firstDeposit, clock);
  return a;
}

}  // namespace vc

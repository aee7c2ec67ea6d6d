/*
 * Checks the account summary on journals built by hand and on an MT4 history file. The cases cover
 * tidied text, rounding, defaults and the deposit total with its first date.
 */
#include "journal/account.h"

#include <gtest/gtest.h>

#include "journal/journal_json.h"
#include "testing/run_program.h"

namespace vc {
namespace {

constexpr std::int64_t kNow = 1705400000;  // 2024-01-16T10:13:20Z

mtDeal balance(double amount, std::int64_t time) {
  mtDeal d;
  d.Type = "balance";
  d.Profit = amount;
  d.Time = time;
  return d;
}

TEST(Account, SummarisesTheFile) {
  mtJournal j;
  j.Platform = "mt5";
  j.Login = 42;
  j.Server = "  Broker-Live 7 ";
  j.Company = " Broker Ltd ";
  j.Currency = "usd";
  j.Leverage = 500;
  j.Balance = 1234.565;
  j.Equity = 1200.004;
  j.Offset = 7200;
  j.Written = 1705312800;
  // The earliest row of all, but not of the balance type: counted by mistake, it would change both
  // the total and the first date.
  mtDeal credit = balance(300, 1704000000);
  credit.Type = "credit";
  // 1000 - 200 + 500 gives 1300. The earliest deposit is the third row: 1704900000 less the two
  // hours of NY+7 in January is 13:20 UTC on 10 January.
  j.Deals = {balance(1000, 1705000000), balance(-200, 1705100000), balance(500, 1704900000), credit};
  EXPECT_EQ(
      toJson(account(j, kNow)),
      R"({"platform":"mt5","login":"42","server":"Broker-Live 7","company":"Broker Ltd","currency":"USD",)"
      R"("mode":"real","leverage":500,"balance":1234.57,"equity":1200,"zone":"NY+7","deposits":1300,)"
      R"("first_deposit_at":"2024-01-10T13:20:00Z","at":"2024-01-16T10:13:20Z"})");
}

TEST(Account, NoDepositNoFirstDeposit) {
  mtJournal j;
  j.Platform = "mt5";
  j.Login = 1;
  journalAccount a = account(j, kNow);
  EXPECT_EQ(a.Deposits, 0);
  EXPECT_EQ(a.FirstCash, "");
  EXPECT_EQ(a.Currency, "USD");
}

TEST(Account, Mt4BalanceRowsAreDeposits) {
  auto j = readJournal(testing::sourceDir() + "/journal/testdata/mt4_history.json");
  ASSERT_TRUE(j);
  journalAccount a = account(*j, kNow);
  EXPECT_EQ(a.Platform, "mt4");
  EXPECT_EQ(a.Mode, "demo");
  EXPECT_EQ(a.Deposits, 1000);
  EXPECT_EQ(a.FirstCash, "2024-01-14T08:00:00Z");
}

}  // namespace
}  // namespace vc

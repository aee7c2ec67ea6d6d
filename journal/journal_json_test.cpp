/*
 * Pins the exact JSON text of trades, accounts and a whole upload body, against literals and a
 * stored file. The text matters to the byte because tradeHash is computed from it. The trade tests
 * share sample(), an open trade with few fields set, and change copies of it.
 */
#include "journal/journal_json.h"

#include <gtest/gtest.h>

#include "journal/account.h"
#include "journal/trades.h"
#include "platform/fs.h"

namespace vc {
namespace {

TEST(JsonText, EscapesMarkupAndLineSeparators) {
  EXPECT_EQ(jsonText("a<b>&\"\\\n\x01\u2028\u2029\u00e9"), R"("a\u003cb\u003e\u0026\"\\\n\u0001\u2028\u2029)"
                                                           "\u00e9\"");
  EXPECT_EQ(jsonText("\xff"), R"("\ufffd")");
}

journalTrade sample() {
  journalTrade t;
  t.ID = "1";
  t.Symbol = t.Broker = "EURUSD";
  t.Asset = "forex";
  t.Direction = "long";
  t.Status = "open";
  t.OpenedAt = "2024-01-01T00:00:00Z";
  t.Volume = 1;
  t.Entry = 1.1;
  t.Net = 10.5;
  t.Fills = 1;
  return t;
}

TEST(TradeJson, LeavesOutEmptyOptionalKeys) {
  // gross_pnl and fees were never set and still appear as 0; unset prices, times and the magic
  // number have no key.
  EXPECT_EQ(
      toJson(sample()),
      R"({"id":"1","symbol":"EURUSD","broker_symbol":"EURUSD","asset_class":"forex","direction":"long",)"
      R"("status":"open","opened_at":"2024-01-01T00:00:00Z","volume":1,"entry_price":1.1,"gross_pnl":0,)"
      R"("fees":0,"net_pnl":10.5,"fills":1})");
}

TEST(TradeHash, ChangesWithAnySentField) {
  journalTrade base = sample();
  std::string hash = tradeHash(base);
  EXPECT_EQ(hash.size(), 16u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A trade built anew hashes the same, so the hash depends on the values alone.
  EXPECT_EQ(tradeHash(sample()), hash);
  // The three copies differ in a number, in a text, and in an optional price whose key is added.
  journalTrade cent = base;
  cent.Net = 10.51;
  journalTrade closed = base;
  closed.Status = "closed";
  journalTrade stop = base;
  stop.SL = 1.09;
  for (const journalTrade& changed : {cent, closed, stop}) EXPECT_NE(tradeHash(changed), hash);
}

TEST(AccountJson, KeysInOrderEmptyOnesLeftOut) {
  journalAccount a;
  a.Platform = "mt5";
  a.Login = "42";
  a.Server = "Demo";
  a.Currency = "USD";
  a.Mode = "real";
  a.Balance = 100;
  a.Equity = 99.5;
  a.Zone = "NY+7";
  a.At = "2024-01-01T00:00:00Z";
  // deposits is written even at 0, while the unset company, leverage and first deposit time are
  // left out.
  EXPECT_EQ(toJson(a),
            R"({"platform":"mt5","login":"42","server":"Demo","currency":"USD","mode":"real",)"
            R"("balance":100,"equity":99.5,"zone":"NY+7","deposits":0,"at":"2024-01-01T00:00:00Z"})");
}

// The whole body the service receives for a journal file, byte for byte as it has always been.
TEST(UploadBody, StaysByteForByteTheSame) {
  std::string folder = std::string(VC_SOURCE_DIR) + "/journal/testdata/";
  auto journal = readJournal(folder + "costs.json");
  ASSERT_TRUE(journal) << journal.error().message;
  // Both calls below get this fixed time, so the body doesn't depend on the day the test runs.
  const std::int64_t now = 1767225600;
  std::vector<journalTrade> rebuilt = trades(*journal, now);
  std::vector<const journalTrade*> sent;
  // The pointers lead into rebuilt, which must not grow or go away before uploadBody is done.
  for (const journalTrade& trade : rebuilt) sent.push_back(&trade);
  auto golden = readFile(folder + "costs.body.json");
  ASSERT_TRUE(golden);
  // The stored file ends in a line feed, which uploadBody doesn't write.
  EXPECT_EQ(uploadBody(account(*journal, now), sent) + "\n", *golden);
}

}  // namespace
}  // namespace vc

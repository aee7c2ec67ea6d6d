// The binance command and the sync loop's Binance step, run as the real program against the
// fake Binance on its fixed ports and the development service.
#include <gtest/gtest.h>
#include <httplib.h>

#include "core/endpoints.h"
#include "devservice/devservice.h"
#include "platform/fs.h"
#include "testing/end_to_end.h"
#include "testing/fake_binance.h"
#include "testing/other_host.h"
#include "testing/ports.h"
#include "testing/run_program.h"
#include "time/clock.h"

namespace vc {
namespace {

using nlohmann::json;
using testing::FakeBinance;
using testing::FakeBinanceAccount;

const std::string kKey = "vmReadOnlyKey0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
const std::string kSecret = "vmSecret0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQR";
// Goes with the same secret as `kKey`; only its permissions differ.
const std::string kTradingKey = "vmTradingKey0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM";
constexpr std::int64_t kDay = 24 * 3600 * 1000LL;

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now().time_since_epoch()).count();
}

// The symbol is fixed to BTCUSDT and each fill pays 0.5 USDT.
json spotFill(std::int64_t id, bool buyer, const std::string& qty, const std::string& price,
              std::int64_t time) {
  return {{"symbol", "BTCUSDT"},
          {"id", id},
          {"orderId", id},
          {"price", price},
          {"qty", qty},
          {"commission", "0.5"},
          {"commissionAsset", "USDT"},
          {"time", time},
          {"isBuyer", buyer},
          {"isMaker", false}};
}

// The symbol is fixed to ETHUSDT. The fee is 0.4 on each fill, so a trade's total shows how many
// of its fills were counted.
json futuresFill(std::int64_t id, const std::string& side, const std::string& qty, const std::string& price,
                 const std::string& pnl, std::int64_t time) {
  return {{"symbol", "ETHUSDT"}, {"id", id},
          {"side", side},        {"price", price},
          {"qty", qty},          {"realizedPnl", pnl},
          {"commission", "0.4"}, {"commissionAsset", "USDT"},
          {"time", time},        {"positionSide", "BOTH"}};
}

// Runs the built program against a fake Binance with two accounts, one read-only and one that can
// trade, and reads back what the development service stored. The program is a process of its own,
// so tests see only its output, its exit status, its files and the requests it makes.
class BinanceEndToEnd : public testing::EndToEndTest {
 protected:
  void SetUp() override {
    Endpoints build = Endpoints::fromBuild();
    // The addresses are built into the program, so the fake has to listen exactly there. With any
    // other build the skip returns before a fake or an account is made.
    if (build.binanceSpot != "http://127.0.0.1:47301" || build.binanceFutures != "http://127.0.0.1:47303")
      GTEST_SKIP() << "the build doesn't point Binance at the local fakes (scripts/build does)";
    fake = std::make_unique<FakeBinance>(
        testing::FakeBinanceOptions{testing::kBinanceSpotPort, testing::kBinanceFuturesPort});
    std::int64_t now = nowMs();
    FakeBinanceAccount readOnly;
    readOnly.secret = kSecret;
    readOnly.uid = 77001;
    readOnly.restrictions = {{"ipRestrict", false}, {"enableReading", true}, {"enableFixReadOnly", true}};
    readOnly.balances = {{{"asset", "BTC"}, {"free", "0.5"}, {"locked", "0"}}};
    readOnly.walletBalance = "500";
    readOnly.marginBalance = "505";
    // Fills 1 and 2 cancel out into a closed trade and fill 3 opens another. With the one futures
    // trade below, that makes the three trades the link test expects.
    readOnly.spotFills["BTCUSDT"] = {spotFill(1, true, "1", "30000", now - 20 * kDay),
                                     spotFill(2, false, "1", "31000", now - 19 * kDay),
                                     spotFill(3, true, "0.5", "32000", now - 2 * kDay)};
    readOnly.futuresFills["ETHUSDT"] = {futuresFill(10, "BUY", "1", "2000", "0", now - 5 * kDay),
                                        futuresFill(11, "SELL", "1", "2100", "100", now - 4 * kDay)};
    // Paid in BNB: not a fee in USDT, the futures trade's money.
    readOnly.futuresFills["ETHUSDT"][0]["commissionAsset"] = "BNB";
    // No futures positions are set, so this row is what leads the sync to ETHUSDT.
    readOnly.income = {{{"symbol", "ETHUSDT"}, {"incomeType", "REALIZED_PNL"}, {"time", now - 4 * kDay}}};
    fake->addAccount(kKey, readOnly);
    // A copy made after the fills are set, so a refusal can only come from the permissions.
    FakeBinanceAccount trading = readOnly;
    trading.restrictions = {
        {"enableReading", true}, {"enableSpotAndMarginTrading", true}, {"enableFutures", true}};
    fake->addAccount(kTradingKey, trading);

    EndToEndTest::SetUp();
  }

  // Gives an empty object while the service has written no journal. Text that doesn't parse gives
  // a discarded value rather than an exception.
  json journal() {
    auto text = readFile(serviceState.path() + "/journal.json");
    return text ? json::parse(*text, nullptr, false) : json::object();
  }

  fs::path configDir() const { return fs::path(home.path()) / "velmora" / "settings"; }

  std::unique_ptr<FakeBinance> fake;
};

TEST_F(BinanceEndToEnd, AKeyThatCanTradeIsRefusedAndNothingIsSaved) {
  auto refused = run({"binance", "--key", kTradingKey, "--secret", kSecret});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(
      refused.err.find("Problem: this key can also trade futures, trade spot and margin. For your safety "
                       "Velmora only takes a read-only key: on Binance (API Management) edit it so only "
                       "Enable Reading is ticked, or make a new one"),
      std::string::npos)
      << refused.err;
  // The prompt goes to standard output, so its absence there shows that the key came from the
  // flag.
  EXPECT_EQ(refused.out.find("API key: "), std::string::npos);  // the flags leave nothing to ask
  EXPECT_FALSE(fileExists(configDir() / "signin.dat"));
  // The refusal comes from the permissions check, before any balance or fill is asked for.
  EXPECT_TRUE(fake->requestsTo("/api/v3/account").empty());
}

// The key header and the signed query are Binance's alone: a redirect to another host is
// not followed.
TEST_F(BinanceEndToEnd, ARedirectToAnotherHostGetsNothing) {
  testing::OtherHost other;
  std::string path = "/sapi/v1/account/apiRestrictions";
  // The redirect keeps the same path, so a client that followed it would show up in the other
  // host's arrivals.
  fake->answerNext({.status = 302, .path = path, .location = other.url() + path});
  auto refused = run({"binance", "--key", kKey, "--secret", kSecret});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Problem: Binance sent this PC to another address (" + other.host() +
                             "); nothing was sent there"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(other.arrivals().empty());
  EXPECT_FALSE(fileExists(configDir() / "signin.dat"));
}

TEST_F(BinanceEndToEnd, AShortKeyIsRefusedBeforeAnyRequest) {
  // The text is 21 characters long with its spaces and 19 without them, one below the minimum of
  // 20, so this also shows that trimming comes first.
  auto refused = run({"binance", "--key", " 1234567890123456789 ", "--secret", kSecret});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Problem: that doesn't look like a Binance API key and secret"),
            std::string::npos);
  // Not even the clock is asked for before the length check.
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(BinanceEndToEnd, LinksAReadOnlyKeySyncsOnlyNewFillsAndUnlinks) {
  // Binance's clock runs 30 s ahead: signed requests only pass once the offset is measured.
  fake->setClockOffset(30000);
  // The two lines answer the two prompts in order, key first.
  auto linked = run({"binance"}, kKey + "\n" + kSecret + "\n");
  ASSERT_EQ(linked.status, 0) << linked.out << linked.err;
  EXPECT_NE(linked.out.find("API key: "), std::string::npos);
  EXPECT_NE(linked.out.find("Secret key: "), std::string::npos);
  EXPECT_NE(linked.out.find("✓ Read-only key saved, encrypted for your Windows account."), std::string::npos);
  EXPECT_NE(linked.out.find("✓ 3 trades sent to your journal."), std::string::npos) << linked.out;
  // The typed secret must not be echoed in either stream.
  EXPECT_EQ((linked.out + linked.err).find(kSecret), std::string::npos);

  auto signin = readFile(configDir() / "signin.dat");
  ASSERT_TRUE(signin);
  // Neither value may be readable in the saved file.
  EXPECT_EQ(signin->find(kKey), std::string::npos);
  EXPECT_EQ(signin->find(kSecret), std::string::npos);
  // The fills cache must give no rights to the group or to others.
  auto cachePerms = fs::status(configDir() / "binance-fills.json").permissions();
  EXPECT_EQ(cachePerms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

  json sent = journal();
  // Accounts are keyed as platform, login and server, so the two sides of one Binance login stay
  // apart.
  ASSERT_TRUE(sent.contains("binance:77001@Binance Futures")) << sent.dump();
  ASSERT_TRUE(sent.contains("binance:77001@Binance Spot"));
  EXPECT_TRUE(sent["binance:77001@Binance Futures"]["trades"].contains("F-ETHUSDT-L-10"));
  // The trade has two fills of 0.4 each. The first was paid in BNB and is left out, so 0.4 remains
  // instead of 0.8.
  EXPECT_EQ(sent["binance:77001@Binance Futures"]["trades"]["F-ETHUSDT-L-10"]["fees"], 0.4);
  EXPECT_EQ(sent["binance:77001@Binance Spot"]["trades"]["S-BTCUSDT-L-3"]["status"], "open");

  // One pass of the sync loop uses the saved key and asks only for what is new.
  fake->clearRequests();
  // Selling 0.5 closes the trade that fill 3 opened.
  fake->editAccount(kKey, [](FakeBinanceAccount& account) {
    account.spotFills["BTCUSDT"].push_back(spotFill(4, false, "0.5", "33000", nowMs()));
  });
  auto synced = run({"sync"}, "", {{"VELMORA_CHARTS_SYNC_ONCE", "1"}});
  ASSERT_EQ(synced.status, 0) << synced.out << synced.err;
  // Three trades are known by now, but just the one whose status changed is sent.
  EXPECT_NE(synced.out.find("✓ journal: 1 Binance trade\n"), std::string::npos) << synced.out;
  auto spotReads = fake->requestsTo("/api/v3/myTrades");
  ASSERT_FALSE(spotReads.empty());
  for (const auto& read : spotReads) {
    EXPECT_EQ(read.apiKey, kKey);
    if (read.params.at("symbol") == "BTCUSDT") {
      // Fill 3 was the last one cached, so the read goes on from id 4.
      EXPECT_EQ(read.params.at("fromId"), "4");
    }
  }
  // One symbol and a stretch of little over an hour make one window, against 13 for the first
  // read.
  EXPECT_EQ(fake->requestsTo("/fapi/v1/userTrades").size(), 1u);
  EXPECT_EQ(journal()["binance:77001@Binance Spot"]["trades"]["S-BTCUSDT-L-3"]["status"], "closed");

  // Unlinking needs no sign-in and leaves the journal alone.
  auto removed = run({"binance", "off"}, "", {{"VELMORA_CHARTS_TOKEN", ""}});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "Binance removed from this PC. Trades already in your journal stay there.\n");
  EXPECT_FALSE(fileExists(configDir() / "binance-fills.json"));
  // With the key gone, a whole sync pass must leave Binance alone.
  fake->clearRequests();
  ASSERT_EQ(run({"sync"}, "", {{"VELMORA_CHARTS_SYNC_ONCE", "1"}}).status, 0);
  EXPECT_TRUE(fake->requests().empty());
}

}  // namespace
}  // namespace vc

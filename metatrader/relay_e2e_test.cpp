// The order relay end to end: the real executable's sync loop between the development
// service and the real MetaTrader 5 add-on, run on the add-on runtime in the same link folder.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/text.h"
#include "devservice/devservice.h"
#include "metatrader/link_signature.h"
#include "platform/fs.h"
#include "testing/end_to_end.h"
#include "testing/link_key.h"
#include "testing/mql/addon.h"
#include "testing/run_program.h"
#include "testing/sync_background.h"
#include "time/clock.h"

namespace vc {
namespace {

using nlohmann::json;

// The real program and the add-on meet only in the link folder and share no memory. The test
// thread plays MetaTrader by ticking the add-on, while the sync loop runs in its own process.
class RelayEndToEnd : public testing::EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    if (HasFatalFailure()) return;
    // The key of the add-on this PC installed: the runtime's add-on carries it.
    ASSERT_TRUE(testing::saveLinkKey(testing::isolatedEnv(home.path()), mqlrt::kLinkKey));
    // The child process finds the link folder through this variable, so it is set before any test
    // starts the program and names the folder the add-on uses.
    env["VELMORA_MT5_DIR"] = link().string();

    // The terminal's clock stands still unless a test sets it. It starts at the real time because
    // an account file counts as fresh for just 30 s. Clock and offset come before the symbol,
    // whose time is taken from brokerNow().
    terminal_.utc = unixNow();
    terminal_.serverOffset = 7200;
    terminal_.account.login = 51234567;
    terminal_.symbols = {mqlrt::makeSymbol("EURUSD", terminal_.brokerNow(), 200, 5, 1.085)};
    ASSERT_TRUE(addon_.start());
  }

  fs::path link() const { return fs::path(home.path()) / "common" / "VelmoraCharts"; }

  // Parses without exceptions, so a missing or half-written file gives a discarded value, and a
  // caller that polls simply looks again.
  json serviceRecord(const std::string& name) {
    std::ifstream file(fs::path(serviceState.path()) / (name + ".json"));
    return json::parse(file, nullptr, false);
  }

  json queueOrder() {
    httplib::Client client("127.0.0.1", service.port());
    auto queued = client.Post(
        "/dev/orders",
        json{{"login", 51234567}, {"symbol", "EURUSD"}, {"side", "buy"}, {"type", "market"}, {"volume", 0.01}}
            .dump(),
        "application/json");
    EXPECT_TRUE(queued && queued->status == 200) << (queued ? queued->body : "no answer");
    return queued ? json::parse(queued->body) : json();
  }

  // Reads the record from disk at each call, so a loop around it sees the order's state change.
  json storedOrder(const std::string& id) {
    json state = serviceRecord("mt5");
    if (state.is_object())
      for (const json& order : state["orders"])
        if (order.value("id", "") == id) return order;
    return nullptr;
  }

  // Ticks the add-on like MetaTrader's timer until `done` holds, at most `seconds`.
  template <class Done>
  bool tickUntil(Done done, int seconds) {
    // Ten rounds a second: 20 seconds are 200 ticks, each followed by a look at the condition.
    for (int i = 0; i < seconds * 10; ++i) {
      // The clock moves on before each tick; otherwise the add-on would keep writing an old time
      // and the relay would soon take the account for stale.
      terminal_.utc = unixNow();
      addon_.timer();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Declared before the add-on, which is built from it and so must be destroyed first.
  mqlrt::Terminal terminal_{fs::path(home.path()) / "common"};
  mqlrt::Addon addon_{terminal_};
};

// Follows one order all the way: service, sync loop, signed order file, add-on, trade server,
// result file and back to the service.
TEST_F(RelayEndToEnd, AnOrderFromTheWebAppIsPlacedAndReported) {
  testing::BackgroundProgram sync(testing::executable(), {"sync"}, env);
  // The order is queued only after the account is linked, since the relay passes on orders for the
  // account it announces.
  ASSERT_TRUE(tickUntil([&] { return sync.out().find("linked to Velmora Charts") != std::string::npos; }, 20))
      << sync.out() << sync.err();
  EXPECT_NE(sync.out().find("● MetaTrader account 51234567 (Demo-Server 1, demo) linked to Velmora Charts"),
            std::string::npos);

  json order = queueOrder();
  std::string id = order["id"];
  fs::path orderFile = link() / "orders" / (id + ".txt");
  // Wait for the order file without ticking, so that the terminal doesn't claim it first.
  for (int i = 0; i < 100 && !fs::exists(orderFile); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The wait above gives up after 100 looks of 50 ms, 5 seconds in all.
  ASSERT_TRUE(fs::exists(orderFile)) << sync.out();
  std::string text = readFile(orderFile).value_or("");
  EXPECT_NE(text.find("symbol=EURUSD\nside=buy\ntype=market\nvolume=0.01\n"), std::string::npos) << text;
  EXPECT_TRUE(signedWith(mqlrt::kLinkKey, text)) << "signed with the key of the add-on's install: " << text;

  ASSERT_TRUE(tickUntil([&] { return sync.out().find("✓ Bought 0.01 EURUSD") != std::string::npos; }, 20))
      << sync.out();
  EXPECT_NE(sync.out().find("  → buy 0.01 EURUSD (market) sent to MetaTrader\n"), std::string::npos);
  // Exactly one request proves that the order wasn't placed twice; the assertion also guards the
  // index below.
  ASSERT_EQ(terminal_.requests.size(), 1u);
  EXPECT_EQ(terminal_.requests[0].action, "buy");
  EXPECT_EQ(terminal_.requests[0].volume, 0.01);
  EXPECT_EQ(terminal_.positions.size(), 1u) << "placed on the trade server";
  EXPECT_FALSE(fs::exists(link() / "results" / (id + ".txt")));
  // The stored record may follow the console line by a moment, so it is polled for up to 2.5
  // seconds.
  for (int i = 0; i < 50 && storedOrder(id).value("state", "") != "done"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(storedOrder(id).value("state", ""), "done");
  EXPECT_EQ(storedOrder(id)["result"]["ok"], true);
  EXPECT_EQ(storedOrder(id)["result"]["ticket"], terminal_.positions.at(0).ticket);

  // The add-on's candles and its journal, with the new deal, reach the service.
  addon_.tradeTransaction();
  // All three records must hold at the same time. They arrive through separate steps of the loop,
  // in no order the test relies on.
  auto reached = [&] {
    json imports = serviceRecord("imports"), live = serviceRecord("live"), journal = serviceRecord("journal");
    return imports.is_array() && imports.dump().find("EURUSD") != std::string::npos && live.is_object() &&
           !live.empty() && journal.is_object() && journal.dump().find("51234567") != std::string::npos &&
           journal.dump().find("EURUSD") != std::string::npos;
  };
  EXPECT_TRUE(tickUntil(reached, 30)) << sync.out() << serviceRecord("imports").dump().substr(0, 300) << "\n"
                                      << serviceRecord("journal").dump().substr(0, 300);

  // An interrupt must end the loop in an orderly way, with exit code 0 within 20 seconds.
  sync.interrupt();
  EXPECT_EQ(sync.wait(20), 0);
}

}  // namespace
}  // namespace vc

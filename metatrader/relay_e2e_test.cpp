// The order relay end to end: the real executable's sync loop between the development
// service and a simulated MetaTrader 5 terminal with the link add-on.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "cmd/clock.h"
#include "cmd/text.h"
#include "devservice/devservice.h"
#include "platform/fs.h"
#include "testing/dev_token.h"
#include "testing/link_key.h"
#include "testing/run_program.h"
#include "testing/sync_background.h"
#include "testing/terminal_sim.h"

namespace vc {
namespace {

using nlohmann::json;

class RelayEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.start());
    env_ = testing::signedInEnv(home_.path(), service_.port());
    ASSERT_FALSE(env_["VELMORA_CHARTS_TOKEN"].empty());

    sim_.account.login = 51234567;
    testing::SimSymbol eurusd;
    eurusd.name = "EURUSD";
    eurusd.bid = 1.08500;
    eurusd.ask = 1.08510;
    sim_.symbols = {eurusd};
    sim_.inputs.sendJournal = false;
    // `mt5 setup` makes this PC's link key and installs the add-on with it: the terminal's
    // copy signs with the key MetaTrader compiled from that source.
    sim_.linkKey = testing::installedLinkKey(env_);
    ASSERT_EQ(sim_.linkKey.size(), 64u);
    ASSERT_TRUE(sim_.start());
  }

  json queueOrder() {
    httplib::Client client("127.0.0.1", service_.port());
    auto queued = client.Post("/dev/orders",
                              json{{"login", 51234567}, {"symbol", "EURUSD"}, {"side", "buy"}, {"type", "market"},
                                   {"volume", 0.01}}
                                  .dump(),
                              "application/json");
    EXPECT_TRUE(queued && queued->status == 200) << (queued ? queued->body : "no answer");
    return queued ? json::parse(queued->body) : json();
  }

  json storedOrder(const std::string& id) {
    std::ifstream file(fs::path(serviceState_.path()) / "mt5.json");
    json state = json::parse(file, nullptr, false);
    if (state.is_object())
      for (const json& order : state["orders"])
        if (order.value("id", "") == id) return order;
    return nullptr;
  }

  // Ticks the terminal like MetaTrader's timer until `done` holds, at most `seconds`.
  template <class Done>
  bool tickUntil(Done done, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      sim_.utcNow = unixNow();
      sim_.timer();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  testing::TempDir home_, serviceState_;
  dev::DevService service_{{.stateDir = serviceState_.path(), .port = 0, .autoApprove = true}};
  std::map<std::string, std::string> env_;
  testing::TerminalSim sim_{fs::path(home_.path()) / "link"};
};

TEST_F(RelayEndToEnd, AnOrderFromTheWebAppIsPlacedAndReported) {
  testing::BackgroundProgram sync(testing::executable(), {"sync"}, env_);
  ASSERT_TRUE(tickUntil([&] { return sync.out().find("linked to Velmora Charts") != std::string::npos; }, 20))
      << sync.out() << sync.err();
  EXPECT_NE(sync.out().find("● MetaTrader account 51234567 (Demo-Server 1, demo) linked to Velmora Charts"),
            std::string::npos);

  json order = queueOrder();
  std::string id = order["id"];
  fs::path orderFile = fs::path(home_.path()) / "link" / "orders" / (id + ".txt");
  // Wait for the order file without ticking, so that the terminal doesn't claim it first.
  for (int i = 0; i < 100 && !fs::exists(orderFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(orderFile)) << sync.out();
  std::string text = readFile(orderFile).value_or("");
  EXPECT_NE(text.find("symbol=EURUSD\nside=buy\ntype=market\nvolume=0.01\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nauth="), std::string::npos) << "signed with the key of the add-on's install";

  ASSERT_TRUE(tickUntil([&] { return sync.out().find("  ✓ ") != std::string::npos; }, 20)) << sync.out();
  EXPECT_NE(sync.out().find("  → buy 0.01 EURUSD (market) sent to MetaTrader\n"), std::string::npos);
  ASSERT_EQ(sim_.requests.size(), 1u);
  EXPECT_EQ(sim_.requests[0].action, "buy");
  EXPECT_FALSE(fs::exists(fs::path(home_.path()) / "link" / "results" / (id + ".txt")));
  for (int i = 0; i < 50 && storedOrder(id).value("state", "") != "done"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(storedOrder(id).value("state", ""), "done");
  EXPECT_EQ(storedOrder(id)["result"]["ok"], true);

  sync.interrupt();
  EXPECT_EQ(sync.wait(20), 0);
}

}  // namespace
}  // namespace vc

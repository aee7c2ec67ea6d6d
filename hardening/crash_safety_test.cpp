// The program killed (SIGKILL) at random moments while it writes its files: each file is
// the old whole file or the new whole file afterwards, never a part.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>

#include "binance/cache.h"
#include "core/endpoints.h"
#include "core/text.h"
#include "hardening/kill_loop.h"
#include "metatrader/link_signature.h"
#include "platform/fs.h"
#include "sync/kv_file.h"
#include "testing/fake_binance.h"
#include "testing/fake_markets.h"
#include "testing/journal_test_service.h"
#include "testing/link_key.h"
#include "testing/mql/addon.h"
#include "testing/ports.h"
#include "testing/run_program.h"
#include "time/clock.h"

namespace vc {
namespace {

using nlohmann::json;

// VC_KILL_SEED repeats the kill moments of an earlier run.
unsigned freshSeed() {
  // strtoul gives 0 for text without a number, so such a value means seed 0. The seed is printed
  // before the kills start, so it is known even when the test fails.
  const char* given = std::getenv("VC_KILL_SEED");
  unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  std::cout << "kill moments from seed " << seed << "\n";
  return seed;
}

// A whole candle file: the header, then complete lines of six fields; the number of bars.
std::optional<std::size_t> wholeBars(const std::string& text) {
  // The final newline shows up a line cut short, the comma count a missing field. A header and two
  // bars have 3 newlines and 15 commas, which gives 2; a header alone gives 0. A file cut right
  // after a newline still passes, so the caller compares the number of bars too.
  if (!text.starts_with("time,open,high,low,close,volume\n") || !text.ends_with('\n')) return std::nullopt;
  std::size_t lines = std::count(text.begin(), text.end(), '\n');
  if (static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) != lines * 5) return std::nullopt;
  return lines - 1;
}

bool wholeJsonObject(const fs::path& file) {
  // With exceptions off, text that doesn't parse gives a discarded value, which is not an object:
  // a cut file and a missing one both give false.
  auto text = readFile(file);
  return text && json::parse(*text, nullptr, false).is_object();
}

std::chrono::milliseconds timeOf(const std::function<void()>& work) {
  // An ASSERT inside `work` leaves only that lambda: the test goes on and still gets a time, cut
  // to whole milliseconds.
  auto start = SteadyClock::now();
  work();
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}

// Each test gets its own service, home folder and environment. The timed runs, the killed runs and
// the checks use the same `vars`, so they work on the same files under `home`.
class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    // This replaces the whole map, so the service's address and token must be set after it.
    vars = testing::isolatedEnv(home.path());
    vars["VELMORA_CHARTS_URL"] = service.address();
    vars["VELMORA_CHARTS_TOKEN"] = service.token();
  }
  testing::ProgramRun run(const std::vector<std::string>& args) {
    return testing::runProgram(testing::executable(), args, {.env = vars});
  }
  fs::path settings() const { return fs::path(home.path()) / "velmora" / "settings"; }

  testing::JournalService service;
  testing::TempDir home;
  std::map<std::string, std::string> vars;
};

// `get` writes the CSV file, sent.json (what was sent) and signin.dat (the key given).
TEST_F(CrashSafety, DownloadSentStateAndSignInSurviveAKillAtAnyMoment) {
  if (Endpoints::fromBuild().twelveData != "http://127.0.0.1:47304")
    GTEST_SKIP() << "the build doesn't point Twelve Data at the local fake";
  testing::FakeTwelveData twelve("td-key-5f3a91", testing::kTwelveDataPort);
  std::vector<std::string> shortRange = {"get",        "twelvedata", "EURUSD",     "1h",    "--from",
                                         "2024-01-01", "--to",       "2024-01-05", "--key", "td-key-5f3a91"};
  std::vector<std::string> longRange = shortRange;
  // Index 7 is the date after `--to`. The longer range gives the file another number of bars,
  // which is how the check tells the new file from the old.
  longRange[7] = "2024-03-01";
  fs::path csv = fs::path(home.path()) / "velmora" / "Downloads" / "EURUSD_1H.csv";

  // This run is timed and also makes the old state: the short CSV file, sent.json and the stored
  // key.
  std::chrono::milliseconds full = timeOf([&] {
    auto first = run(shortRange);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
  });
  std::size_t shortBars = wholeBars(readFile(csv).value_or("")).value_or(0);
  ASSERT_GT(shortBars, 0u);
  std::size_t longBars = 0;

  // The longest delay is one and a half times the timed run: 400 ms gives kills from 0 to 600 ms,
  // so they can fall anywhere in a run of that length, and some runs may end first.
  testing::KillLoop loop{longRange, vars, full * 3 / 2, 8, freshSeed()};
  int killed = testing::killAtRandomMoments(loop, [&](int run) {
    SCOPED_TRACE(run);
    auto bars = wholeBars(readFile(csv).value_or(""));
    ASSERT_TRUE(bars) << "a part of the CSV file";
    // The length of the new file isn't known beforehand: the first file that differs from the old
    // one sets it, and later ones must match. The short download at the end of each check puts the
    // old file back for the next kill.
    if (*bars != shortBars) {
      if (longBars == 0) longBars = *bars;
      EXPECT_EQ(*bars, longBars) << "neither the old nor the new CSV file";
    }
    EXPECT_TRUE(wholeJsonObject(settings() / "sent.json")) << "a part of sent.json";
    // The key must still be there for the next download, which doesn't give it.
    auto next =
        this->run({"get", "twelvedata", "EURUSD", "1h", "--from", "2024-01-01", "--to", "2024-01-05"});
    EXPECT_EQ(next.status, 0) << "signin.dat lost the key: " << next.err;
  });
  // The count is only printed, since how many runs are killed depends on the speed of the machine.
  std::cout << killed << " of " << loop.runs << " runs were killed before they ended\n";
}

// `journal` writes journal-sent.json, the trades it has sent.
TEST_F(CrashSafety, JournalStateSurvivesAKillAtAnyMoment) {
  fs::path link = fs::path(home.path()) / "link";
  std::string fixture = readFile(testing::sourceDir() + "/journal/testdata/hedged.json").value_or("");
  ASSERT_TRUE(makeDirs(link));
  ASSERT_TRUE(writeFileAtomic(link / "journal_5001.json", fixture));
  std::chrono::milliseconds full = timeOf([&] {
    auto first = run({"journal"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
  });
  // The second journal comes after the timed run, so that the killed runs have trades not yet sent
  // and a reason to write the state again.
  ASSERT_TRUE(
      writeFileAtomic(link / "journal_7001.json",
                      readFile(testing::sourceDir() + "/journal/testdata/mt4_history.json").value_or("")));

  testing::KillLoop loop{{"journal"}, vars, full * 3 / 2, 20, freshSeed()};
  testing::killAtRandomMoments(loop, [&](int run) {
    SCOPED_TRACE(run);
    auto text = readFile(settings() / "journal-sent.json");
    ASSERT_TRUE(text);
    json state = json::parse(*text, nullptr, false);
    ASSERT_TRUE(state.is_object()) << "a part of journal-sent.json";
    // A state started afresh would be whole JSON too; this entry from the first run shows that the
    // old content was carried over.
    EXPECT_TRUE(state.contains("mt5:5001@Velmora-Demo")) << "the old state was lost";
  });
}

// A sync pass writes binance-fills.json, the fills read so far, whenever Binance has new ones.
TEST_F(CrashSafety, BinanceFillsSurviveAKillAtAnyMoment) {
  Endpoints build = Endpoints::fromBuild();
  if (build.binanceSpot != "http://127.0.0.1:47301" || build.binanceFutures != "http://127.0.0.1:47303")
    GTEST_SKIP() << "the build doesn't point Binance at the local fakes";
  const std::string key = "vmReadOnlyKey0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
  const std::string secret = "vmSecret0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQR";
  testing::FakeBinance fake(
      testing::FakeBinanceOptions{testing::kBinanceSpotPort, testing::kBinanceFuturesPort});
  std::int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now().time_since_epoch()).count();
  // Ids and times rise together: fill 1 lies an hour back plus 1 ms, fill 2 one millisecond later.
  // Odd ids are buys, even ids sells.
  auto fill = [&](std::int64_t id) {
    return json{{"symbol", "BTCUSDT"},
                {"id", id},
                {"orderId", id},
                {"price", "30000"},
                {"qty", "0.1"},
                {"commission", "0.5"},
                {"commissionAsset", "USDT"},
                {"time", now - 3600000 + id},
                {"isBuyer", id % 2 == 1},
                {"isMaker", false}};
  };
  testing::FakeBinanceAccount account;
  account.secret = secret;
  account.uid = 77001;
  account.restrictions = {{"ipRestrict", false}, {"enableReading", true}, {"enableFixReadOnly", true}};
  account.balances = {{{"asset", "BTC"}, {"free", "0.5"}, {"locked", "0"}}};
  account.walletBalance = "500";
  account.marginBalance = "505";
  account.spotFills["BTCUSDT"] = {fill(1), fill(2)};
  fake.addAccount(key, account);

  testing::ProgramOptions options{.env = vars, .input = key + "\n" + secret + "\n", .timeoutSeconds = 60};
  auto linked = testing::runProgram(testing::executable(), {"binance"}, options);
  ASSERT_EQ(linked.status, 0) << linked.out << linked.err;
  fs::path fills = settings() / "binance-fills.json";
  ASSERT_TRUE(wholeJsonObject(fills));

  // Makes `sync` end by itself, which the timing needs. It must be set before the loop is made, as
  // KillLoop keeps its own copy of `vars`.
  vars["VELMORA_CHARTS_SYNC_ONCE"] = "1";
  std::chrono::milliseconds full = timeOf([&] { ASSERT_EQ(run({"sync"}).status, 0); });
  std::int64_t next = 3;
  testing::KillLoop loop{{"sync"}, vars, full * 3 / 2, 12, freshSeed()};
  // Fill 3 is there before the first kill, and each check that gets to its end adds the next one,
  // so that the runs have something new to write.
  fake.editAccount(key,
                   [&](testing::FakeBinanceAccount& a) { a.spotFills["BTCUSDT"].push_back(fill(next++)); });
  testing::killAtRandomMoments(loop, [&](int run) {
    SCOPED_TRACE(run);
    auto text = readFile(fills);
    ASSERT_TRUE(text) << "binance-fills.json is gone";
    json cache = json::parse(*text, nullptr, false);
    ASSERT_TRUE(cache.is_object()) << "a part of binance-fills.json";
    // Whole JSON isn't enough: the program's own decoder must still find the fills, with id 1 in
    // front. A missing symbol gives an empty list through operator[], so the assertion reports it.
    bnCache decoded = decodeBinanceCache(*text);
    ASSERT_FALSE(decoded.spot["BTCUSDT"].empty()) << "the fills read before were lost: " << *text;
    EXPECT_EQ(decoded.spot["BTCUSDT"].front().id, 1);
    fake.editAccount(key,
                     [&](testing::FakeBinanceAccount& a) { a.spotFills["BTCUSDT"].push_back(fill(next++)); });
  });
}

// A sync pass writes the order files of the web app's orders for the add-on to place.
TEST_F(CrashSafety, OrderFilesAreWholeAfterAKillAtAnyMoment) {
  // The real add-on on the runtime writes the account file the relay needs, signed with the
  // key this PC installed it with.
  ASSERT_TRUE(testing::saveLinkKey(vars, mqlrt::kLinkKey));
  mqlrt::Terminal terminal{fs::path(home.path()) / "common"};
  fs::path link = terminal.commonFiles / "VelmoraCharts";
  vars["VELMORA_MT5_DIR"] = link.string();
  terminal.utc = unixNow();
  terminal.account.login = 51234567;
  terminal.symbols = {mqlrt::makeSymbol("EURUSD", terminal.brokerNow(), 20, 5, 1.085)};
  mqlrt::Addon addon{terminal};
  addon.inputs["SendJournal"] = "false";
  ASSERT_TRUE(addon.start());  // no timer: the test takes the order files itself

  httplib::Client client(service.address());
  auto queue = [&] {
    auto queued = client.Post(
        "/dev/orders",
        json{{"login", 51234567}, {"symbol", "EURUSD"}, {"side", "buy"}, {"type", "market"}, {"volume", 0.01}}
            .dump(),
        "application/json");
    ASSERT_TRUE(queued && queued->status == 200);
  };
  fs::path orders = link / "orders";
  // A folder that doesn't exist yet counts as no orders. The paths are gathered first, so the
  // check can remove files while it goes through them.
  auto orderFiles = [&] {
    std::vector<fs::path> found;
    if (fs::is_directory(orders))
      for (const auto& entry : fs::directory_iterator(orders))
        if (entry.path().extension() == ".txt") found.push_back(entry.path());
    return found;
  };

  queue();
  vars["VELMORA_CHARTS_SYNC_ONCE"] = "1";
  std::chrono::milliseconds full = timeOf([&] { ASSERT_EQ(run({"sync"}).status, 0); });
  // The check in the loop passes when no order file turns up, so this line is what proves that a
  // pass writes one.
  ASSERT_EQ(orderFiles().size(), 1u) << "a sync pass wrote no order file";
  int written = 0;
  // The order is written at the end of the pass: kills reach past it in about half the runs.
  testing::KillLoop loop{{"sync"}, vars, full * 2, 12, freshSeed()};
  testing::killAtRandomMoments(loop, [&](int run) {
    SCOPED_TRACE(run);
    for (const fs::path& order : orderFiles()) {
      ++written;
      auto text = readFile(order);
      ASSERT_TRUE(text);
      auto lines = kvParse(*text);
      EXPECT_EQ(lines.size(), 12u) << "a part of the order file: " << *text;
      // A file cut inside its last value could still have 12 entries; the signature over the text
      // catches that.
      EXPECT_TRUE(signedWith(mqlrt::kLinkKey, *text)) << *text;
      EXPECT_EQ(lines["id"] + ".txt", order.filename().string());
      fs::remove(order);  // as the add-on takes it
    }
    queue();
  });
  std::cout << written << " of " << loop.runs << " runs wrote the order file\n";
}

}  // namespace
}  // namespace vc

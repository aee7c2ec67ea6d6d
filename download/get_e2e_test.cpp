// `get` end to end: the real executable against the market fakes on their fixed ports and
// the development service, then one pass of the sync loop.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ranges>
#include <thread>

#include "core/endpoints.h"
#include "core/text.h"
#include "devservice/devservice.h"
#include "download/csv.h"
#include "testing/dev_token.h"
#include "testing/fake_markets.h"
#include "testing/other_host.h"
#include "testing/ports.h"
#include "testing/run_program.h"
#include "testing/sync_background.h"
#include "time/clock.h"

namespace vc {
namespace {

using testing::FakeBinanceKlines;
using testing::FakeOanda;
using testing::FakeTwelveData;
using testing::runProgram;

// The market addresses are fixed when the program is built, and a test can't pass others to the
// executable. The fakes are of use only if the build names exactly these local ports.
bool builtForTheFakes() {
  Endpoints build = Endpoints::fromBuild();
  return build.binanceSpot == "http://127.0.0.1:47301" && build.binanceData == "http://127.0.0.1:47302" &&
         build.twelveData == "http://127.0.0.1:47304" && build.oandaLive == "http://127.0.0.1:47305" &&
         build.oandaPractice == "http://127.0.0.1:47306";
}

// Starts the fakes and the development service for each test and runs the executable with a home
// folder of its own. The directory is declared first, so it is destroyed last, after the service
// that keeps its data in it.
struct GetEndToEnd : ::testing::Test {
  testing::TempDir dir;
  dev::DevService service{{dir / "service", 0, true}};
  // Pointers, because the fakes take fixed ports and are created only once SetUp knows that the
  // build uses them.
  std::unique_ptr<FakeBinanceKlines> spot, data;
  std::unique_ptr<FakeTwelveData> twelve;
  std::unique_ptr<FakeOanda> live, practice;
  std::string token;

  void SetUp() override {
    // A skip returns from SetUp and the test body doesn't run, so no test meets the null pointers.
    if (!builtForTheFakes())
      GTEST_SKIP() << "the build doesn't point the market addresses at the local fakes";
    spot = std::make_unique<FakeBinanceKlines>(testing::kBinanceSpotPort);
    data = std::make_unique<FakeBinanceKlines>(testing::kBinanceDataPort);
    twelve = std::make_unique<FakeTwelveData>("td-key-5f3a91", testing::kTwelveDataPort);
    live = std::make_unique<FakeOanda>("oanda-live-7c21", testing::kOandaLivePort);
    practice = std::make_unique<FakeOanda>("oanda-practice-9d04", testing::kOandaPracticePort);
    ASSERT_TRUE(service.start());
    // Needs the running service, whose port the sign-in uses.
    token = signIn();
  }

  // A token of the development service, through its device sign-in.
  std::string signIn() { return testing::devServiceToken(service.port()); }

  std::string home() const { return dir / "home/velmora"; }

  // Runs the program to its end against the development service. The extra variables are set last,
  // so they can replace the isolated ones and the token.
  testing::ProgramRun run(std::vector<std::string> args, std::map<std::string, std::string> extra = {}) {
    testing::ProgramOptions options;
    options.env = testing::isolatedEnv(dir / "home");
    options.env["VELMORA_CHARTS_TOKEN"] = token;
    for (auto& [name, value] : extra) options.env[name] = value;
    args.push_back("--server");
    args.push_back(service.address());
    return runProgram(testing::executable(), args, options);
  }

  // A missing file gives a null value and an unreadable one a discarded value, without an
  // exception. In both cases contains() is false, so the checks fail instead of crashing.
  nlohmann::json sentState() const {
    auto text = readFile(fs::path(home()) / "settings" / "sent.json");
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  }
};

// The day given by --to is included: two days make 2 × 1440 = 2880 bars of 1m and 2 × 96 = 192
// bars of 15m. In each header, 1704067200 is 2024-01-01 00:00 UTC, the first bar's time.
TEST_F(GetEndToEnd, EachSourceSavesSendsAndIsNotSentAgain) {
  // Moves on after each download, so that the wait below counts from the last file written.
  auto lastWrite = SteadyClock::now();
  struct Case {
    std::vector<std::string> args;
    std::string file, header, sent;
    std::size_t bars;
  } cases[] = {
      {{"get", "binance", "btc/usdt", "1m", "--from", "2024-01-01", "--to", "2024-01-02"},
       "BTCUSDT_1M.csv",
       "time,open,high,low,close,volume\n1704067200,",
       "Sent BTCUSDT_1M.csv: 2880 1m bars, 2024-01-01 → 2024-01-02.",
       2880},
      {{"get", "twelvedata", "EURUSD", "1h", "--from", "2024-01-01", "--to", "2024-01-05", "--key",
        "td-key-5f3a91"},
       "EURUSD_1H.csv",
       "time,open,high,low,close,volume\n1704067200,",
       "Sent EURUSD_1H.csv: 117 1h bars, 2024-01-01 → 2024-01-05.",
       117},
      {{"get", "oanda", "EUR/USD", "15m", "--from", "2024-01-01", "--to", "2024-01-02", "--token",
        "oanda-practice-9d04", "--account", "practice", "--price", "B"},
       "EURUSD_15M.csv",
       "time,open,high,low,close,volume\n1704067200,",
       "Sent EURUSD_15M.csv: 192 15m bars, 2024-01-01 → 2024-01-02.",
       192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto got = run(c.args);
    ASSERT_EQ(got.status, 0) << got.out << got.err;
    fs::path path = fs::path(home()) / "Downloads" / c.file;
    EXPECT_NE(got.out.find(fmt::format("Saved {} bars to {}\n", c.bars, path.string())), std::string::npos)
        << got.out;
    EXPECT_NE(got.out.find(c.sent), std::string::npos) << got.out;
    auto text = readFile(path);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with(c.header)) << text->substr(0, 80);
    // One line break for each bar and one for the header line.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')), c.bars + 1);
    // The entries of sent.json are keyed by the full path of the file.
    EXPECT_TRUE(sentState().contains(path.string()));
    lastWrite = SteadyClock::now();
  }

  // A file that no `get` wrote is sent by the loop; the downloads are not sent again.
  fs::path downloads = fs::path(home()) / "Downloads";
  // The same bytes under another path, which has no entry in sent.json. The new name contains none
  // of the downloads' names, so the search for those below can't hit the copy's own line.
  fs::copy_file(downloads / "BTCUSDT_1M.csv", downloads / "COPY_1M.csv");
  // The copy is new, so its time is set back a minute to get it past the loop's quiet time at
  // once.
  fs::last_write_time(downloads / "COPY_1M.csv", fs::file_time_type::clock::now() - std::chrono::minutes(1));
  // The downloads, too, have to be past the loop's quiet time for a changed file.
  std::this_thread::sleep_until(lastWrite + std::chrono::milliseconds(2100));
  auto sync = run({"sync"}, {{"VELMORA_CHARTS_SYNC_ONCE", "1"}});
  EXPECT_EQ(sync.status, 0) << sync.out << sync.err;
  EXPECT_NE(sync.out.find("✓ COPY_1M.csv"), std::string::npos) << sync.out;
  for (const auto& c : cases) EXPECT_EQ(sync.out.find(c.file), std::string::npos) << sync.out;
}

TEST_F(GetEndToEnd, SavedKeysServeTheNextRun) {
  auto first = run(
      {"get", "td", "XAUUSD", "1h", "--from", "2024-01-01", "--to", "2024-01-05", "--key", "td-key-5f3a91"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  auto secret = readFile(fs::path(home()) / "settings" / "signin.dat");
  ASSERT_TRUE(secret);
  // The key must not be readable in the file as plain text.
  EXPECT_EQ(secret->find("td-key-5f3a91"), std::string::npos);  // encrypted

  auto second = run({"get", "td", "XAUUSD", "1h", "--from", "2024-01-08", "--to", "2024-01-12"});
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  // Both runs asked the same fake, so the last request belongs to the second run, which was given
  // no key.
  EXPECT_EQ(twelve->param(twelve->requestCount() - 1, "apikey"), "td-key-5f3a91");
}

TEST_F(GetEndToEnd, FailuresAreSentences) {
  auto word = run({"get", "kraken", "BTCUSD", "1m", "--from", "2024-01-01"});
  EXPECT_EQ(word.status, 1);
  EXPECT_EQ(word.err,
            "\nProblem: I can get data from binance, twelvedata or oanda, not \"kraken\". For MetaTrader 5 "
            "(FOREX.com, FXCM, any broker) run velmora-charts mt5 setup\n");
  // The same day for --from and --to still covers that whole day, 24 bars of 1h, above the minimum
  // of 10.
  auto empty = run({"get", "binance", "BTCUSDT", "1h", "--from", "2024-01-01", "--to", "2024-01-01"});
  EXPECT_EQ(empty.status, 0) << empty.err;  // 24 hours are enough
  // Five hours before the end of 2024-01-01, so the listing starts at 19:00. Only the bars of
  // 19:00 to 23:00 are left, fewer than the 10 that getCandles asks for.
  spot->listedFrom(1704067200 + 86400 - 5 * 3600);
  auto few = run({"get", "binance", "BTCUSDT", "1h", "--from", "2024-01-01", "--to", "2024-01-01"});
  EXPECT_EQ(few.err, "\nProblem: only 5 bars came back for BTCUSDT 1h in that range\n");
}

// On a terminal each update rewrites the line, padded to the longest one so far, and the
// finished line says no time left.
TEST_F(GetEndToEnd, TheProgressLineOnATerminal) {
  testing::ProgramOptions options;
  options.env = testing::isolatedEnv(dir / "home");
  options.env["VELMORA_CHARTS_TOKEN"] = token;
  // Makes the program choose Output::Terminal, which cmdGet does only when its standard output is
  // a terminal.
  options.outputOnTerminal = true;
  auto got = runProgram(testing::executable(),
                        {"get", "binance", "BTCUSDT", "1m", "--from", "2024-01-01", "--to", "2024-01-02",
                         "--server", service.address()},
                        options);
  ASSERT_EQ(got.status, 0) << got.out << got.err;
  ASSERT_TRUE(got.out.starts_with("\r")) << got.out;
  // The text after the first carriage return up to the first line break; each update inside it
  // starts with another carriage return.
  std::string progress = got.out.substr(1, got.out.find('\n') - 1);
  std::vector<std::string> lines;
  for (auto piece : std::views::split(progress, '\r')) lines.emplace_back(piece.begin(), piece.end());
  // At 1000 bars a page, 2880 bars come as 1000, 1000 and 880.
  ASSERT_EQ(lines.size(), 4u) << progress;  // three pages, then the finished line
  std::size_t widest = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    widest = std::max(widest, line.size());
    // The widest size already includes this line, so equality means that no line is shorter than
    // one before it. A shorter one would leave old characters standing at its end.
    EXPECT_EQ(line.size(), widest);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
  }
  // The 1000th minute of the day is 999 minutes after 00:00, which is 16:39.
  EXPECT_TRUE(lines[0].starts_with("  1000 bars, up to 2024-01-01 16:39, ")) << lines[0];
  EXPECT_EQ(trim(lines.back()), "2880 bars, up to 2024-01-02 23:59");
  EXPECT_NE(got.out.find("\nSaved 2880 bars to "), std::string::npos) << got.out;
}

// Every request to a market carries a key (Twelve Data's in the query, OANDA's token in a
// header): a redirect to another host is not followed, and the download ends with a sentence.
TEST_F(GetEndToEnd, ARedirectToAnotherHostIsNotFollowed) {
  testing::OtherHost other;
  // All five fakes redirect, so it doesn't matter which address of a source is asked first.
  for (testing::FakeMarket* market : std::initializer_list<testing::FakeMarket*>{
           spot.get(), data.get(), twelve.get(), live.get(), practice.get()})
    market->redirectTo(other.url());
  struct Case {
    std::vector<std::string> args;
    std::string peer;
  } cases[] = {
      {{"get", "binance", "BTCUSDT", "1h", "--from", "2024-01-01", "--to", "2024-01-02"}, "Binance"},
      {{"get", "twelvedata", "EURUSD", "1h", "--from", "2024-01-01", "--key", "td-key-5f3a91"},
       "Twelve Data"},
      {{"get", "oanda", "EURUSD", "1h", "--from", "2024-01-01", "--token", "oanda-live-7c21"}, "OANDA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    auto got = run(c.args);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "\nProblem: " + c.peer + " sent this PC to another address (" + other.host() +
                           "); nothing was sent there\n");
  }
  // No request arrived at the other host, and so no key did either.
  EXPECT_TRUE(other.arrivals().empty());
  EXPECT_FALSE(fileExists(fs::path(home()) / "Downloads" / "BTCUSDT_1H.csv"));
}

// A disk that takes no more than 1 KiB of a file (a file size limit stands in for a full
// disk): the write fails with a sentence and leaves nothing, not even the ".part".
TEST_F(GetEndToEnd, AFullDiskLeavesNoFile) {
  testing::ProgramOptions options;
  options.env = testing::isolatedEnv(dir / "home");
  options.env["VELMORA_CHARTS_TOKEN"] = token;
  // The shell takes the executable as $0 and the rest as "$@", then replaces itself with the
  // program. The limit of 2 blocks of 512 bytes is the 1 KiB, which 72 hourly rows exceed.
  // Ignoring XFSZ carries over exec; without it the signal would end the program before it could
  // report the failed write.
  auto got = runProgram(
      "/bin/sh",
      {"-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"", testing::executable(), "get", "binance",
       "BTCUSDT", "1h", "--from", "2024-01-01", "--to", "2024-01-03", "--server", service.address()},
      options);
  fs::path path = fs::path(home()) / "Downloads" / "BTCUSDT_1H.csv";
  EXPECT_EQ(got.status, 1) << got.out << got.err;
  // The ".part" of this download has a name of its own: the path, the writer's number, ".part".
  EXPECT_TRUE(got.err.starts_with("\nProblem: can't write " + path.string() + ".")) << got.err;
  EXPECT_NE(got.err.find(".part: "), std::string::npos) << got.err;
  EXPECT_FALSE(fs::exists(path));
  // The error names the ".part" file, and this shows that it was removed all the same.
  EXPECT_TRUE(partFilesOf(path).empty());
}

TEST_F(GetEndToEnd, InterruptedDownloadLeavesNoFile) {
  // The second page is slow, and Ctrl+C comes while it is on its way.
  spot->onRequest([](int number) {
    if (number == 2) std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  });
  testing::ProgramOptions options;
  options.env = testing::isolatedEnv(dir / "home");
  options.env["VELMORA_CHARTS_TOKEN"] = token;
  auto got = runProgram("/usr/bin/timeout",
                        {"-s", "INT", "1.5", testing::executable(), "get", "binance", "BTCUSDT", "1m",
                         "--from", "2024-01-01", "--to", "2024-01-10", "--server", service.address()},
                        options);
  EXPECT_EQ(got.status, 124) << got.out << got.err;  // timeout's own status once it has signalled
  // The sentence shows that the program handled the signal itself and was not simply ended by it.
  EXPECT_EQ(got.err, "\nProblem: the download was stopped, so nothing was saved\n");
  fs::path path = fs::path(home()) / "Downloads" / "BTCUSDT_1M.csv";
  EXPECT_FALSE(fileExists(path));
  EXPECT_TRUE(partFilesOf(path).empty());
}

// The app's window runs the loop while `get` runs in a second window.
TEST_F(GetEndToEnd, ADownloadFromAnotherWindowKeepsItsOptionsAndIsNotSentAgain) {
  std::map<std::string, std::string> env = testing::isolatedEnv(dir / "home");
  env["VELMORA_CHARTS_TOKEN"] = token;
  env["VELMORA_CHARTS_URL"] = service.address();
  // The program's data folder; the name hides the fixture's fake market of the same name in this
  // test.
  fs::path data = home();
  fs::create_directories(data / "Downloads");
  testing::BackgroundProgram loop(testing::executable(), {"sync"}, env);
  // The loop has to be running before the download starts, or the two would not overlap.
  ASSERT_TRUE(loop.waitForOutput("Press Ctrl+C to stop.", 20)) << loop.out() << loop.err();

  auto got = run(
      {"get", "binance", "BTCUSDT", "1h", "--from", "2024-01-01", "--to", "2024-01-03", "--name", "My BTC"});
  ASSERT_EQ(got.status, 0) << got.out << got.err;
  // A file of the loop's own, sent after the download's quiet time: its save must keep the
  // download's entry.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  // Two bars an hour apart, in the data folder itself and not in Downloads. The time set back
  // below lets the loop take the file without its quiet time.
  ASSERT_TRUE(writeBars(data / "EURUSD_H1.csv", {{1704067200, 1, 1, 1, 1, 0}, {1704070800, 1, 1, 1, 1, 0}}));
  fs::last_write_time(data / "EURUSD_H1.csv", fs::file_time_type::clock::now() - std::chrono::minutes(1));
  ASSERT_TRUE(loop.waitForOutput("✓ EURUSD_H1.csv", 20)) << loop.out() << loop.err();
  // Leaves time for an unwanted second sending of the download to show in the output checked
  // below.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  loop.interrupt();
  ASSERT_EQ(loop.wait(20), 0) << loop.out() << loop.err();

  EXPECT_EQ(loop.out().find("My BTC"), std::string::npos) << loop.out();
  // Read after the loop has ended, so it has saved for the last time. The loop's own file and the
  // download must both have entries.
  auto entry = sentState()[(data / "Downloads" / "My BTC.csv").string()];
  EXPECT_EQ(entry["opts"]["Name"], "My BTC");
  // Binance's default session, as no --session was given.
  EXPECT_EQ(entry["opts"]["Session"], "utc");
  EXPECT_TRUE(sentState().contains((data / "EURUSD_H1.csv").string()));
}

TEST_F(GetEndToEnd, ASentJsonThatCantBeSavedIsSaidAndTheFileStillGoes) {
  // A folder in the place of the file makes each save of sent.json fail.
  ASSERT_TRUE(makeDirs(fs::path(home()) / "settings" / "sent.json"));
  auto got = run({"get", "binance", "BTCUSDT", "1h", "--from", "2024-01-01", "--to", "2024-01-03"});
  // The failed record is only printed, so the command still succeeds. The text searched for below
  // also fixes the order: the complaint comes before the upload's line.
  ASSERT_EQ(got.status, 0) << got.out << got.err;
  EXPECT_NE(got.out.find("\n✗ couldn't save sent.json: Is a directory\nSent BTCUSDT_1H.csv: "),
            std::string::npos)
      << got.out;
}

}  // namespace
}  // namespace vc

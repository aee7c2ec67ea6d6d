// The `get` command in-process: its word and flag checks and sentences, with the sign-in,
// the saved keys, sent.json and the upload replaced by recorders.
#include "download/get.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/program_name.h"
#include "download/csv.h"
#include "platform/signals.h"
#include "testing/fake_markets.h"
#include "testing/run_program.h"

namespace vc {
namespace {

using testing::FakeBinanceKlines;
using testing::FakeOanda;
using testing::FakeTwelveData;

// 2024-02-01 00:00 UTC, the "now" of these tests, so that a range without --to ends at the same
// moment on every run.
constexpr std::int64_t kFeb1st2024 = 1706745600;

// Calls getCandles directly, with the five market addresses pointing at fakes and the other
// subsystems replaced by recorders. The vectors keep what would have been stored, remembered and
// uploaded, in the order of the calls.
struct GetCommand : ::testing::Test {
  FakeBinanceKlines spot, data;
  FakeTwelveData twelve{"K"};
  FakeOanda live{"live-token"}, practice{"practice-token"};
  testing::TempDir dir;
  Env env;
  std::ostringstream out;
  bool signedIn = true;
  SavedKeys keys;
  std::vector<SavedKeys> stored;
  std::vector<std::string> remembered, uploaded;
  // askSecret stays unset unless a test sets it, so a missing key leads to the error sentence and
  // not to a prompt.
  GetDeps deps;

  GetCommand() {
    // A stop left over from another test in this process would end every download here at once.
    clearStopRequest();
    env.server = "http://127.0.0.1:1";
    env.configDir = dir / "config";
    env.dataDir = dir / "data";
    env.http = newHttpClient(std::chrono::seconds(20));
    env.endpoints.binanceSpot = spot.url();
    env.endpoints.binanceData = data.url();
    env.endpoints.twelveData = twelve.url();
    env.endpoints.oandaLive = live.url();
    env.endpoints.oandaPractice = practice.url();
    deps.token = [this]() -> Result<std::string> {
      if (!signedIn) return fail("this PC isn't signed in to Velmora Charts yet. Run " VC_PROGRAM " login");
      return "token";
    };
    deps.savedKeys = [this] { return keys; };
    deps.saveKeys = [this](const SavedKeys& given) { stored.push_back(given); };
    deps.remember = [this](const fs::path& path, const std::string& name, const std::string& session) {
      remembered.push_back(path.string() + " " + name + " " + session);
    };
    deps.uploadAndSay = [this](const fs::path& path, const std::string& name,
                               const std::string& session) -> Status {
      uploaded.push_back(path.string() + " " + name + " " + session);
      return {};
    };
    deps.now = [] { return kFeb1st2024; };
    // Doesn't wait, so pauses between requests cost no time, but still reports a stop as the real
    // one has to.
    deps.pause = [](std::chrono::milliseconds) { return stopRequested(); };
    deps.out = &out;
  }
  ~GetCommand() override { clearStopRequest(); }

  Status get(std::vector<std::string> words, std::map<std::string, std::string> flags) {
    CommandLine line;
    line.words = std::move(words);
    for (auto& [name, value] : flags) line.flags.set(name, value);
    return getCandles(env, line, deps);
  }

  // An unexpected success comes back as the word "succeeded", so the comparison fails with a
  // readable text and no missing error is touched.
  std::string failure(std::vector<std::string> words, std::map<std::string, std::string> flags) {
    auto result = get(std::move(words), std::move(flags));
    return result ? "succeeded" : result.error().message;
  }

  // Counts over all fakes, so that a check for zero also catches a request to the wrong market.
  std::size_t requests() const {
    return spot.requestCount() + data.requestCount() + twelve.requestCount() + live.requestCount() +
           practice.requestCount();
  }
};

TEST_F(GetCommand, BinanceWritesTheFileRemembersAndUploads) {
  auto result = get({"binance", "btc/usdt", "1m"}, {{"from", "2024-01-01"}, {"to", "2024-01-02"}});
  ASSERT_TRUE(result) << result.error().message;
  fs::path path = env.downloadsDir() / "BTCUSDT_1M.csv";
  std::string text = *readFile(path);
  EXPECT_TRUE(text.starts_with("time,open,high,low,close,volume\n1704067200,"));
  // Two full days, as the day of --to is included, and the header line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * 1440 + 1);
  EXPECT_TRUE(partFilesOf(path).empty());
  EXPECT_NE(out.str().find("Saved 2880 bars to " + path.string() + "\n"), std::string::npos);
  // The recorded name has no ".csv", and the session is Binance's default.
  EXPECT_EQ(remembered, std::vector{path.string() + " BTCUSDT_1M utc"});
  // The upload must get the same path, name and session as the record.
  EXPECT_EQ(uploaded, remembered);
  EXPECT_EQ(spot.param(0, "symbol"), "BTCUSDT");
}

TEST_F(GetCommand, NameAndSessionFlags) {
  // The source word works in any case, a space in the name is kept, and the session flag replaces
  // Binance's "utc".
  auto result = get({"Binance", "ETHUSDT", "1h"},
                    {{"from", "2024-01-01"}, {"to", "2024-01-02"}, {"name", "eth hours"}, {"session", "ny"}});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(fileExists(env.downloadsDir() / "eth hours.csv"));
  EXPECT_EQ(uploaded, std::vector{(env.downloadsDir() / "eth hours.csv").string() + " eth hours ny"});
}

// Only the separators and control characters change: "../x" becomes ".._x", whose dots no longer
// lead to the folder above. A name that is blank or all dots gives the fallback, and letters
// outside ASCII stay as they are.
TEST(DownloadName, StaysInsideDownloads) {
  struct Case {
    std::string given, expected;
  } cases[] = {
      {"", "BTCUSDT_1M"},
      {"  ", "BTCUSDT_1M"},
      {"eth hours", "eth hours"},
      {"../x", ".._x"},
      {"..", "BTCUSDT_1M"},
      {"/etc/passwd", "_etc_passwd"},
      {"a\\..\\..\\b", "a_.._.._b"},
      {"C:x", "C_x"},
      {"line\nbreak", "line_break"},
      {"Ελληνικά €", "Ελληνικά €"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(downloadName(c.given, "BTCUSDT_1M"), c.expected);
  }
}

// The same rule seen through the whole command: the file lands in Downloads and not in the folder
// above it.
TEST_F(GetCommand, ANameWithAPathIsSavedInDownloads) {
  auto result =
      get({"binance", "ETHUSDT", "1h"}, {{"from", "2024-01-01"}, {"to", "2024-01-02"}, {"name", "../x"}});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(fileExists(env.downloadsDir() / ".._x.csv"));
  EXPECT_FALSE(fileExists(env.downloadsDir().parent_path() / "x.csv"));
}

TEST_F(GetCommand, WordAndFlagChecksComeBeforeAnyRequest) {
  // Signed out on purpose. A case that still gets its own message shows that its check runs before
  // the sign-in. The unknown source "foo" gets the sign-in message, because the source word is
  // judged only after that.
  signedIn = false;
  struct Case {
    std::vector<std::string> words;
    std::map<std::string, std::string> flags;
    std::string message;
  } cases[] = {
      {{"binance", "BTCUSDT"},
       {{"from", "2024-01-01"}},
       "try: " VC_PROGRAM " get binance BTCUSDT 1m --from 2026-01-01   or   get twelvedata EURUSD "
       "1h --from 2025-01-01"},
      {{"binance", "BTCUSDT", "1x"},
       {{"from", "2024-01-01"}},
       "timeframe \"1x\": use 1m, 5m, 15m, 30m, 1h, 4h, 1D or 1W"},
      {{"binance", "BTCUSDT", "1m"}, {}, "say where to start: --from 2026-01-01"},
      {{"binance", "BTCUSDT", "1m"},
       {{"from", "01/01/2024"}},
       "--from \"01/01/2024\": write the date like 2026-01-31"},
      {{"binance", "BTCUSDT", "1m"},
       {{"from", "2024-02-01"}, {"to", "2024-01-31"}},
       "--from has to be before --to"},
      {{"foo", "BTCUSDT", "1m"},
       {{"from", "2024-01-01"}},
       "this PC isn't signed in to Velmora Charts yet. Run " VC_PROGRAM " login"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(failure(c.words, c.flags), c.message);
  }
  EXPECT_EQ(requests(), 0u);
}

// These cases pass the first checks and the sign-in, and fail in the source or on the number of
// bars. "3d" is such a case: the timeframe check accepts it, but Binance has no such candles.
TEST_F(GetCommand, SourceFailures) {
  struct Case {
    std::vector<std::string> words;
    std::map<std::string, std::string> flags;
    std::string message;
  } cases[] = {
      {{"FOO", "BTCUSDT", "1m"},
       {},
       "I can get data from binance, twelvedata or oanda, not \"foo\". For MetaTrader 5 (FOREX.com, "
       "FXCM, any broker) run " VC_PROGRAM " mt5 setup"},
      {{"binance", "NOPE", "1m"}, {}, "Binance doesn't know NOPE (try BTCUSDT, ETHUSDT…)"},
      {{"binance", "BTCUSDT", "3d"}, {}, "Binance has no 3d candles: use 1m, 5m, 15m, 30m, 1h, 4h, 1D or 1W"},
      {{"td", "EURUSD", "1h"},
       {},
       "add your free Twelve Data key once: --key YOUR_KEY (twelvedata.com → API keys). It's saved "
       "encrypted on this PC"},
      {{"td", "EURUSD", "1h"},
       {{"key", "wrong"}},
       "Twelve Data didn't accept that key (or your plan doesn't cover this symbol)"},
      {{"oanda", "EURUSD", "1h"},
       {},
       "add your OANDA API token once: --token YOUR_TOKEN (OANDA → My Account → Manage API Access); "
       "add --account practice for a demo account. It's saved encrypted on this PC"},
      {{"oanda", "EURUSD", "1h"},
       {{"token", "live-token"}, {"account", "demo"}},
       "--account has to be live or practice"},
      {{"oanda", "NOPE", "1h"},
       {{"token", "live-token"}},
       "OANDA: Invalid value specified for 'instrument' (instrument NOPE)"},
      {{"binance", "BTCUSDT", "1D"},
       {{"to", "2024-01-05"}},
       "only 5 bars came back for BTCUSDT 1D in that range"},
  };
  // A copy of each case, because the start date is added to its flags. Only the last case sets an
  // end; the others run up to the fixed "now".
  for (auto c : cases) {
    SCOPED_TRACE(c.message);
    c.flags.emplace("from", "2024-01-01");
    EXPECT_EQ(failure(c.words, c.flags), c.message);
  }
  // Keys are stored only after the bars have come, so the wrong key and the token given with a bad
  // account or symbol leave no trace.
  EXPECT_TRUE(stored.empty());
  EXPECT_TRUE(uploaded.empty());
  // Not even the folder exists, since nothing is written before all the checks have passed.
  EXPECT_FALSE(dirExists(env.downloadsDir()));
}

TEST_F(GetCommand, TwelveDataKeyIsStoredOnceTheDownloadWorks) {
  // "TD" and "eurusd" show that case doesn't matter. The request names the pair EUR/USD, while the
  // file name keeps EURUSD.
  auto result = get({"TD", "eurusd", "1h"}, {{"from", "2024-01-01"}, {"to", "2024-01-31"}, {"key", "K"}});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(stored, (std::vector<SavedKeys>{{{"twelvedata", "K"}}}));
  EXPECT_EQ(twelve.param(0, "symbol"), "EUR/USD");
  EXPECT_EQ(uploaded, std::vector{(env.downloadsDir() / "EURUSD_1H.csv").string() + " EURUSD_1H ny"});

  // The saved key serves the next run, which stores nothing.
  keys = {{"twelvedata", "K"}};
  ASSERT_TRUE(get({"twelvedata", "EURUSD", "1h"}, {{"from", "2024-01-01"}, {"to", "2024-01-31"}}));
  // A saved key doesn't count as given, so it isn't written back.
  EXPECT_EQ(stored.size(), 1u);

  // Stored even when too few bars come back.
  EXPECT_EQ(failure({"twelve", "AAPL", "1D"}, {{"from", "2024-01-01"}, {"to", "2024-01-03"}, {"key", "K"}}),
            "only 3 bars came back for AAPL 1D in that range");
  // The key is stored as soon as the bars arrive, before getCandles counts them.
  EXPECT_EQ(stored.size(), 2u);
}

// Without --key or --token, the key is asked at the console (hidden there), so that it stays
// out of the shell's history; what was typed is kept like a given one.
TEST_F(GetCommand, AMissingKeyOrTokenIsAskedFor) {
  std::vector<std::string> asked;
  // The first answer has a blank and a line break around the key. It has to be trimmed before use,
  // or the fake, which expects "K", would refuse it.
  deps.askSecret = [&](std::string_view prompt) {
    asked.emplace_back(prompt);
    return asked.size() == 1 ? std::string(" K\n") : std::string("live-token");
  };
  ASSERT_TRUE(get({"twelvedata", "EURUSD", "1h"}, {{"from", "2024-01-01"}, {"to", "2024-01-31"}}));
  ASSERT_TRUE(get({"oanda", "EURUSD", "1h"}, {{"from", "2024-01-01"}, {"to", "2024-01-02"}}));
  EXPECT_EQ(asked, (std::vector<std::string>{"Twelve Data key (twelvedata.com → API keys): ",
                                             "OANDA API token (OANDA → My Account → Manage API Access): "}));
  // No account was given or saved, so the default "live" is stored beside the typed token.
  EXPECT_EQ(stored, (std::vector<SavedKeys>{{{"twelvedata", "K"}},
                                            {{"oanda", "live-token"}, {"oanda_account", "live"}}}));

  // Nothing typed: the sentence that says how to add it.
  deps.askSecret = [](std::string_view) { return std::string(); };
  keys.clear();
  EXPECT_TRUE(
      failure({"td", "EURUSD", "1h"}, {{"from", "2024-01-01"}}).starts_with("add your free Twelve Data key"));
}

TEST_F(GetCommand, OandaTokenAndAccountAreStored) {
  // "Practice" is lower-cased before it picks the address and before it is stored.
  auto result = get(
      {"oanda", "EUR/USD", "1h"},
      {{"from", "2024-01-01"}, {"to", "2024-01-02"}, {"token", "practice-token"}, {"account", "Practice"}});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(practice.requestCount(), 2u);
  // The practice token must not go to the live address.
  EXPECT_EQ(live.requestCount(), 0u);
  EXPECT_EQ(stored, (std::vector<SavedKeys>{{{"oanda", "practice-token"}, {"oanda_account", "practice"}}}));

  keys = {{"oanda", "live-token"}};  // saved token, account defaults to live
  ASSERT_TRUE(get({"oanda", "GBPUSD", "4h"}, {{"from", "2024-01-01"}, {"to", "2024-01-31"}, {"price", "a"}}));
  // The price letter is given in lower case and reaches OANDA as a capital.
  EXPECT_EQ(live.param(0, "price"), "A");
  // Neither --token nor --account was given, so the second run stores nothing, though it used the
  // default account.
  EXPECT_EQ(stored.size(), 1u);
}

TEST_F(GetCommand, StopLeavesNoFile) {
  // The stop comes during the second page; five days of 1m bars are 7200, so the range is far from
  // complete.
  spot.onRequest([](int number) {
    if (number == 2) requestStop();
  });
  EXPECT_EQ(failure({"binance", "BTCUSDT", "1m"}, {{"from", "2024-01-01"}, {"to", "2024-01-05"}}),
            kStoppedMessage);
  EXPECT_FALSE(fileExists(env.downloadsDir() / "BTCUSDT_1M.csv"));
  EXPECT_TRUE(partFilesOf(env.downloadsDir() / "BTCUSDT_1M.csv").empty());
  // No record either: getCandles returns on the stop before it writes, remembers or uploads.
  EXPECT_TRUE(remembered.empty());
}

}  // namespace
}  // namespace vc

/*
 * Runs the order relay against a temporary link folder and a small HTTP server on this machine,
 * then checks what reached the server, the folder and the console. A test writes files as the
 * add-on would, runs a pass and looks at the outcome; the relay's time is a number the test moves
 * by hand. A pass sends nothing unless a signed and fresh account file is there, so tests rewrite
 * that file as their clock moves. The server answers on its own threads, and a mutex guards what
 * it records. The tests at the end call the order and result functions directly, without a server
 * or folder.
 */
#include "metatrader/relay.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/program_name.h"
#include "link/order_files.h"
#include "metatrader/link_signature.h"
#include "metatrader/saved_keys.h"
#include "store/signin.h"
#include "testing/run_program.h"
#include "testing/sync_background.h"
#include "time/clock.h"

namespace vc {
namespace {

// Unix seconds at which each relay test starts. Ages in the tests are counted from it, so their
// limits fall on exact seconds whatever the real time is.
constexpr std::int64_t kNow = 1'790'000'000;
// The link key of the PC the tests run as; the add-on signs its files with it.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The service's two MetaTrader calls, answered as the test says.
class FakeRelayService {
 public:
  // The handlers run on the server's threads while the test thread reads the same records, hence
  // the lock at the start of each.
  FakeRelayService() {
    server_.Post("/api/mt5/heartbeat", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      heartbeats_.push_back(req.body);
      res.status = heartbeatStatus_;
      res.set_content(heartbeatAnswer_, "application/json");
    });
    server_.Post("/api/mt5/result", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      auto body = nlohmann::json::parse(req.body);
      results_.push_back(body);
      std::string id = body["id"];
      // A status set for this id wins, then the one for all results, then 200. With 400 for all
      // and 200 for eeee0001, that one result is accepted and the others are refused.
      res.status = resultStatus_.contains(id) ? resultStatus_[id] : resultStatusAll_ ? resultStatusAll_ : 200;
    });
    // Binding first gives the port number before the thread starts. The wait for is_running() then
    // makes sure that the first request finds a listening server.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeRelayService() {
    // The thread returns from listening only after stop(), and it must be joined before its object
    // goes, or the program would be terminated.
    server_.stop();
    thread_.join();
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::mutex mutex_;
  // Kept as raw text, not parsed, so that a test can check the exact bytes sent.
  std::vector<std::string> heartbeats_;
  std::vector<nlohmann::json> results_;
  std::string heartbeatAnswer_ = "{}";
  int heartbeatStatus_ = 200;
  std::map<std::string, int> resultStatus_;
  int resultStatusAll_ = 0;  // when set, the status of every result not named above

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Fails the requests whose body names `failing`, as if the network had gone.
class FlakyClient : public HttpClient {
 public:
  explicit FlakyClient(std::shared_ptr<HttpClient> real) : real_(std::move(real)) {}
  Result<HttpAnswer> send(const HttpRequest& request) override {
    // The check for empty comes first because an empty string is found in every body, which would
    // make all requests fail.
    if (!failing.empty() && request.body.find(failing) != std::string::npos)
      return fail("Post \"" + request.url + "\": connection refused");
    return real_->send(request);
  }
  std::string failing;

 private:
  std::shared_ptr<HttpClient> real_;
};

// Each test gets a new fixture, and with it an empty folder, a new server and a relay that
// remembers nothing.
class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.token = "test-token";
    env_.server = service_.address();
    env_.configDir = temp_ / "config";
    env_.mt5Dir = temp_ / "link";
    fs::create_directories(env_.mt5Dir);
    fs::create_directories(env_.configDir);
    // The relay takes the key from the sign-in record, so it is saved before the first pass.
    // Without it no account file would count as signed.
    ASSERT_TRUE(updateSaved(env_, [](Saved& record) { record.keys[mt5key::kLinkKey] = kKey; }));
    // The fixture keeps its own pointer to the client, so a test can turn failures on and off
    // between passes.
    flaky_ = std::make_shared<FlakyClient>(newHttpClient(std::chrono::seconds(10)));
    env_.http = flaky_;
    // The test's time reaches the relay only through this function, which reads now_ at each call.
    // Moving now_ therefore moves both the freshness checks and the printed times.
    env_.console = std::make_shared<Console>(
        out_, out_, [this] { return WallClock::time_point(std::chrono::seconds(now_)); });
    loop_ = std::make_unique<PassContext>(env_);
  }

  // The account file as the add-on writes it, signed with `key`.
  void account(std::int64_t login, std::int64_t at, const std::string& mode = "demo",
               std::string_view key = kKey) {
    // The account's age is judged by the at line in the text, not by the file's own time, so a
    // file written just now can play an old one.
    accountText(login,
                "login=" + std::to_string(login) +
                    "\nserver=Broker-Demo\ncompany=Broker Ltd\nname=A Trader\ncurrency=USD\nmode=" + mode +
                    "\nleverage=100\nbalance=1000.50\nequity=990.25\ntrading=1\nat=" + std::to_string(at) +
                    "\n",
                key);
  }
  // An empty key leaves the text unsigned. The stream is a temporary that closes at the end of the
  // statement, so the next pass finds a complete file.
  void accountText(std::int64_t login, const std::string& text, std::string_view key = kKey) {
    std::ofstream(env_.mt5Dir / ("account_" + std::to_string(login) + ".txt"))
        << (key.empty() ? text : withSignature(key, text));
  }
  // Moves the clock on after the pass, since a second pass within the same second would be
  // skipped.
  void pass() {
    relay_(*loop_);
    now_ += 1;
  }
  std::size_t heartbeats() {
    std::lock_guard lock(service_.mutex_);
    return service_.heartbeats_.size();
  }
  // Needs a heartbeat to have arrived: back() on an empty vector is undefined.
  nlohmann::json lastHeartbeat() {
    std::lock_guard lock(service_.mutex_);
    return nlohmann::json::parse(service_.heartbeats_.back());
  }
  // The answer stays until it is replaced, so later heartbeats hand out the same orders again.
  // Tests use this to check that nothing is written or answered twice.
  void answerOrders(const std::string& orders) { service_.heartbeatAnswer_ = "{\"orders\":" + orders + "}"; }
  // The result file as the add-on writes it (MetaTrader's text files may end lines with CR LF).
  void result(const std::string& id, bool ok, const std::string& message, std::string_view key = kKey) {
    fs::create_directories(env_.mt5Dir / "results");
    // Ticket 77 and price 1.085 are the same in every result, and the expected JSON repeats them.
    std::string text = "id=" + id + "\r\nok=" + (ok ? "1" : "0") +
                       "\r\nticket=77\r\nprice=1.08500000\r\nmessage=" + message + "\r\n";
    std::ofstream(env_.mt5Dir / "results" / (id + ".txt")) << (key.empty() ? text : withSignature(key, text));
  }
  // The relay writes orders of these ids for account 42, as the service hands them out.
  void ordersWritten(std::initializer_list<std::string> ids) {
    // The relay prints a success line only for an order it wrote itself, so tests that expect one
    // call this first. It runs a whole pass: the clock moves on a second and one more heartbeat is
    // sent.
    std::string list;
    for (const auto& id : ids)
      list +=
          std::string(list.empty() ? "" : ",") + R"({"id":")" + id +
          R"(","login":42,"symbol":"EURUSD","side":"buy","type":"market","volume":0.01,"created":1790000000})";
    answerOrders("[" + list + "]");
    account(42, now_);
    pass();
    answerOrders("[]");
    // Stands for the add-on claiming the orders, and leaves an empty orders folder to the test.
    for (const auto& id : ids) fs::remove(env_.mt5Dir / "orders" / (id + ".txt"));
  }
  // Writes a fresh account first, so a jump of any length still gives a working pass. Afterwards
  // now_ is one second past the given time.
  void passAt(std::int64_t when) {
    now_ = when;
    account(42, now_);
    pass();
  }
  int postsOf(const std::string& id) {
    std::lock_guard lock(service_.mutex_);
    return static_cast<int>(std::count_if(service_.results_.begin(), service_.results_.end(),
                                          [&](const nlohmann::json& body) { return body["id"] == id; }));
  }
  // Returns a copy made under the lock, so the caller can go through it without holding the mutex.
  std::vector<nlohmann::json> results() {
    std::lock_guard lock(service_.mutex_);
    return service_.results_;
  }

  // First member, so destroyed last: the folder outlives everything that works in it.
  testing::TempDir temp_;
  FakeRelayService service_;
  std::shared_ptr<FlakyClient> flaky_;
  Env env_;
  std::unique_ptr<PassContext> loop_;
  std::ostringstream out_;
  std::int64_t now_ = kNow;
  // The step carries its own memory, which is what lets several passes of one test build on each
  // other.
  passStep relay_ = relayStep();
};

// The limit is 30 s, so a file dated 31 s back is already too old. The file for login 0 lies only
// a few seconds ahead, which is allowed, so the login alone rules it out.
TEST_F(RelayTest, NoFreshAccountMeansNoRequest) {
  pass();
  account(5, kNow - 31);
  pass();
  account(0, kNow + 5);  // login 0 is not an account, however new
  pass();
  EXPECT_EQ(heartbeats(), 0u);
  EXPECT_EQ(out_.str(), "");
}

// Only account_<login>.txt is read: a file of another name, however fresh, is never the
// account, and no link is.
TEST_F(RelayTest, OnlyAccountFilesOfTheAddOnsNamesAreRead) {
  // The copies below are signed and fresh, so nothing but the name can keep them out.
  account(7, kNow - 2);
  for (const char* name : {"account_me.txt", "account_7.txt.old", "account_.txt", "Account_8.txt", "x.txt"})
    fs::copy_file(env_.mt5Dir / "account_7.txt", env_.mt5Dir / name);
  // Now the name is right and the content valid, but the entry is a link, which is the only reason
  // left to pass it over.
  fs::rename(env_.mt5Dir / "account_7.txt", env_.mt5Dir / "elsewhere.txt");
  fs::create_symlink(env_.mt5Dir / "elsewhere.txt", env_.mt5Dir / "account_7.txt");
  EXPECT_TRUE(accountFiles(loop_->linkFiles()).empty());
  pass();
  EXPECT_EQ(heartbeats(), 0u);
}

TEST_F(RelayTest, NewestAccountIsLinkedOnceAndAtMostOnceASecond) {
  // Both files are fresh, 10 s and 2 s old; the newer one must win.
  account(1111, kNow - 10);
  account(2222, kNow - 2, "real");
  // Called directly instead of through pass(), so that the clock stays on the same second.
  relay_(*loop_);
  relay_(*loop_);  // the same second: skipped
  EXPECT_EQ(heartbeats(), 1u);
  auto sent = lastHeartbeat();
  EXPECT_EQ(sent["account"]["login"], 2222);
  EXPECT_EQ(sent["account"]["trading"], true);
  EXPECT_EQ(sent["account"]["balance"], 1000.5);
  EXPECT_FALSE(sent.contains("book"));
  // The line's time is the loop's clock, not the wall clock.
  EXPECT_EQ(
      out_.str(),
      localClock(kNow) + "  ● MetaTrader account 2222 (Broker-Demo, REAL MONEY) linked to Velmora Charts\n");
  // Now a pass really runs, but the login is the one already announced, so the console still holds
  // a single line.
  now_ += 1;
  pass();
  std::string lines = out_.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
}

TEST_F(RelayTest, AnsiTextInTheAccountFileStillGoesOut) {
  // A lone byte E9 isn't valid UTF-8, and the JSON library throws on such text by default. Each
  // one must become U+FFFD before the heartbeat is built. Name, currency and the numbers are left
  // out and don't stop the file from counting.
  accountText(77,
              "login=77\nserver=Soci\xe9t\xe9-Demo\ncompany=Soci\xe9t\xe9 G\xe9n\xe9rale\nmode=demo\nat=" +
                  std::to_string(kNow) + "\n");
  pass();
  ASSERT_EQ(heartbeats(), 1u);
  EXPECT_EQ(lastHeartbeat()["account"]["company"], "Soci\uFFFDt\uFFFD G\uFFFDn\uFFFDrale");
}

// Any mode not known to be a demo or a contest must warn: even an empty mode reads as real money.
TEST_F(RelayTest, ModeLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"demo", "demo"}, {"contest", "contest"}, {"real", "REAL MONEY"}, {"", "REAL MONEY"}};
  std::int64_t login = 100;
  for (const auto& [mode, label] : cases) {
    // Each round uses a new login, 101 to 104, because the linked line appears only when the
    // account changes. The earlier files are still fresh, but the latest at wins.
    account(++login, now_, mode);
    out_.str("");
    pass();
    EXPECT_NE(out_.str().find(std::string("(Broker-Demo, ") + label + ")"), std::string::npos) << mode;
  }
}

TEST_F(RelayTest, BookGoesOnlyWhenFreshOwnAndSmall) {
  account(42, kNow);
  auto book = [&](const std::string& text) { std::ofstream(env_.mt5Dir / "book_42.json") << text; };
  // Thirty seconds old is the last age that still counts. The volume is written as 0.10000000 so
  // that parsing and writing it again would show, as 0.1.
  const std::string good =
      "{\"login\":42,\"positions\":[{\"ticket\":9,\"volume\":0.10000000}],\"orders\":[],\"at\":" +
      std::to_string(kNow - 30) + "}";
  book(good);
  pass();
  std::string raw;
  {
    std::lock_guard lock(service_.mutex_);
    raw = service_.heartbeats_.back();
  }
  // Compares the raw request, since a parsed one would hide a change in the number's form.
  EXPECT_NE(raw.find(",\"book\":" + good + "}"), std::string::npos)
      << "the book's bytes go unchanged: " << raw;
  EXPECT_TRUE(raw.starts_with("{\"account\":{\"login\":42,\"server\":"));

  // Each text breaks one rule: too old, another login, too large, not JSON. The large one is
  // otherwise valid and still fresh when its turn comes.
  const std::string cases[] = {
      "{\"login\":42,\"at\":" + std::to_string(kNow - 31) + "}",
      "{\"login\":43,\"at\":" + std::to_string(kNow) + "}",
      "{\"login\":42,\"pad\":\"" + std::string(524288, 'x') + "\",\"at\":" + std::to_string(kNow) + "}",
      "not json",
  };
  for (const auto& text : cases) {
    book(text);
    // The account is renewed each round, so the heartbeat goes out and only the book is missing
    // from it.
    account(42, now_);
    pass();
    EXPECT_FALSE(lastHeartbeat().contains("book")) << text.substr(0, 40);
  }
}

TEST_F(RelayTest, AdmittedOrdersBecomeOrderFilesOnce) {
  account(42, kNow);
  // Only the first order may pass. The ids after it are too short at 7 characters, too long at 65,
  // or hold characters other than hexadecimal digits and dashes; the last order has a good id but
  // belongs to account 43.
  answerOrders(R"([
    {"id":"0123456789abcdef-ABCDEF-0123456789ab","ticket":0,"login":42,"symbol":"EURUSD","side":"buy","type":"market","volume":0.01,"price":null,"sl":1.07,"tp":1.1,"created":1790000000},
    {"id":"1234567","login":42,"symbol":"X","side":"buy","type":"market","volume":1},
    {"id":")" + std::string(65, 'a') +
               R"(","login":42,"symbol":"X","side":"buy","type":"market","volume":1},
    {"id":"../../evil0","login":42,"symbol":"X","side":"buy","type":"market","volume":1},
    {"id":"abcdef12.txt","login":42,"symbol":"X","side":"buy","type":"market","volume":1},
    {"id":"deadbeef","login":43,"symbol":"X","side":"sell","type":"limit","volume":2.5,"price":1.2}
  ])");
  pass();
  auto orders = listDir(env_.mt5Dir / "orders");
  ASSERT_TRUE(orders);
  ASSERT_EQ(orders->size(), 1u);
  fs::path file = env_.mt5Dir / "orders" / "0123456789abcdef-ABCDEF-0123456789ab.txt";
  // A null price becomes an empty value, not 0, and the signature covers the text exactly as
  // written.
  EXPECT_EQ(
      *readFile(file),
      withSignature(kKey,
                    "id=0123456789abcdef-ABCDEF-0123456789ab\nticket=0\nlogin=42\nsymbol=EURUSD\nside=buy\n"
                    "type=market\nvolume=0.01\nprice=\nsl=1.07\ntp=1.1\ncreated=1790000000\n"));
  EXPECT_NE(out_.str().find("  → buy 0.01 EURUSD (market) sent to MetaTrader\n"), std::string::npos);
  // Where the id with two steps up would have led: out of orders, out of the link folder and into
  // the temporary folder.
  EXPECT_FALSE(fs::exists(temp_ / "evil0.txt"));

  // The add-on claims it; the service hands the same order out again: it is not written again.
  fs::rename(file, env_.mt5Dir / "orders" / "0123456789abcdef-ABCDEF-0123456789ab.taken");
  account(42, now_);
  pass();
  EXPECT_FALSE(fs::exists(file));
  std::string lines = out_.str();
  // Looks for a second arrow after the first; there must be none.
  EXPECT_EQ(lines.find("→", lines.find("→") + 1), std::string::npos);
}

TEST_F(RelayTest, ResultsInNameOrderUntilTheServiceIsOutOfReach) {
  ordersWritten({"aaaa0001", "aaaa0002", "aaaa0003"});
  account(42, now_);
  result("aaaa0001", true, "Bought 0.01 EURUSD at 1.08500");
  result("aaaa0002", false, "Not enough money");
  result("aaaa0003", true, "Closed");
  fs::create_directories(env_.mt5Dir / "orders");
  std::ofstream(env_.mt5Dir / "orders" / "bbbb0001.txt") << "old";
  fs::last_write_time(env_.mt5Dir / "orders" / "bbbb0001.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  // The text occurs only in the body of that one result, so the heartbeat and the first result get
  // through. The failure then ends the pass: the third result isn't tried and old order files
  // aren't cleared.
  flaky_->failing = "aaaa0002";
  pass();
  EXPECT_FALSE(fs::exists(env_.mt5Dir / "results" / "aaaa0001.txt"));
  EXPECT_TRUE(fs::exists(env_.mt5Dir / "results" / "aaaa0002.txt"));
  EXPECT_TRUE(fs::exists(env_.mt5Dir / "results" / "aaaa0003.txt"));
  EXPECT_TRUE(fs::exists(env_.mt5Dir / "orders" / "bbbb0001.txt"))
      << "no clean-up in a pass that ended early";
  EXPECT_NE(out_.str().find("  ✓ Bought 0.01 EURUSD at 1.08500\n"), std::string::npos);

  // A network failure isn't a refusal, so there is no waiting time: the next pass, a second later,
  // sends the second and third results.
  flaky_->failing.clear();
  account(42, now_);
  pass();
  EXPECT_NE(out_.str().find("  ✗ Not enough money\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(env_.mt5Dir / "results" / "aaaa0003.txt"));
  std::lock_guard lock(service_.mutex_);
  // Three and not four, because the failed attempt never reached the server.
  ASSERT_EQ(service_.results_.size(), 3u);
  // The members are in alphabetical order because the server parsed the body into a sorted JSON
  // object; 1.08500000 comes back as 1.085.
  EXPECT_EQ(service_.results_[1].dump(),
            R"({"id":"aaaa0002","message":"Not enough money","ok":false,"price":1.085,"ticket":77})");
}

TEST_F(RelayTest, ARefusedResultWaitsLongerEachTimeAnd404IsNoFill) {
  ordersWritten({"cccc0001", "cccc0002"});
  result("cccc0001", true, "Done");
  result("cccc0002", true, "Bought 0.01 EURUSD");
  // A 500 is tried again later, while a 404 ends the matter: the file goes, and no success is
  // shown.
  service_.resultStatus_ = {{"cccc0001", 500}, {"cccc0002", 404}};
  std::int64_t start = now_;
  passAt(start);
  EXPECT_TRUE(fs::exists(env_.mt5Dir / "results" / "cccc0001.txt"));
  EXPECT_FALSE(fs::exists(env_.mt5Dir / "results" / "cccc0002.txt"));
  EXPECT_EQ(out_.str().find("✓"), std::string::npos) << "the service doesn't know the order: " << out_.str();

  // As refused uploads: a minute, then twice as long each time.
  const std::pair<std::int64_t, int> tries[] = {{59, 1}, {60, 2}, {179, 2}, {180, 3}, {419, 3}, {420, 4}};
  // Waits of 60, 120 and 240 s put the posts at 0, 60, 180 and 420. The checks at 59, 179 and 419
  // come one second too early, so the count must not have moved.
  for (auto [after, posts] : tries) {
    passAt(start + after);
    EXPECT_EQ(postsOf("cccc0001"), posts) << after;
  }
  // Results are accepted from here on. After the try at 420 the wait is 480 s, which makes the
  // next one due at 900.
  service_.resultStatus_.clear();
  passAt(start + 900);
  EXPECT_FALSE(fs::exists(env_.mt5Dir / "results" / "cccc0001.txt"));
  EXPECT_NE(out_.str().find("  ✓ Done\n"), std::string::npos) << out_.str();
}

TEST_F(RelayTest, AResultRefusedForADayIsGivenUpWithOneLine) {
  ordersWritten({"cccc0003"});
  result("cccc0003", true, "Bought 0.01 EURUSD");
  result("cccc0004", true, "Sold 0.01 EURUSD");
  // Makes the file exactly a day old on the relay's clock. The file's age counts, so the very
  // first refusal in this test is enough to give it up.
  fs::last_write_time(
      env_.mt5Dir / "results" / "cccc0003.txt",
      std::chrono::file_clock::from_sys(WallClock::time_point(std::chrono::seconds(now_ - 86400))));
  service_.resultStatusAll_ = 400;
  passAt(now_);
  EXPECT_FALSE(fs::exists(env_.mt5Dir / "results" / "cccc0003.txt"));
  EXPECT_TRUE(fs::exists(env_.mt5Dir / "results" / "cccc0004.txt")) << "refused only a moment ago";
  // Just one line, for the result given up; the other stays on disk without a word.
  EXPECT_EQ(testing::occurrences(out_.str(), "  ✗ "), 1) << out_.str();
  EXPECT_NE(
      out_.str().find("  ✗ Velmora Charts refused the result of an order for a day, so it is no longer sent: "
                      "Bought 0.01 EURUSD\n"),
      std::string::npos)
      << out_.str();
}

TEST_F(RelayTest, ThousandsOfRefusedResultsDontHoldUpTheHeartbeat) {
  fs::create_directories(env_.mt5Dir / "results");
  // Properly signed, but for orders this relay didn't write, so they form the pile that must wait
  // behind its own.
  for (int i = 0; i < 2000; ++i) result(fmt::format("dddd{:04d}", i), true, "Done");
  // Forged ones among them are only passed over, whatever their number.
  for (int i = 0; i < 100; ++i) result(fmt::format("cccc{:04d}", i), true, "Bought 50.00 EURUSD", "");
  service_.resultStatusAll_ = 400;
  constexpr int kPasses = 100;
  std::size_t postsBefore = 0;
  for (int i = 0; i < kPasses; ++i) {
    if (i == 50) {
      // An order placed now is answered at once, ahead of the pile.
      ordersWritten({"eeee0001"});
      result("eeee0001", true, "Bought 0.01 EURUSD");
      service_.resultStatus_["eeee0001"] = 200;
      // Taken after ordersWritten(), whose own pass also posts from the pile and would otherwise
      // count towards the limit below.
      postsBefore = results().size();
    }
    // Each pass leaves the clock a second ahead and this adds another, so the passes are 2 s
    // apart. The first refused results fall due again after a minute, while much of the pile is
    // still untried.
    passAt(now_ + 1);
    std::size_t posts = results().size();
    ASSERT_LE(posts - postsBefore, static_cast<std::size_t>(RelayMemory::kResultsPerPass)) << "pass " << i;
    postsBefore = posts;
    if (i == 50) {
      EXPECT_EQ(postsOf("eeee0001"), 1) << "answered in the first pass after it came";
    }
  }
  // The extra one is the pass inside ordersWritten().
  EXPECT_EQ(heartbeats(), static_cast<std::size_t>(kPasses) + 1) << "one heartbeat every pass";
  EXPECT_NE(out_.str().find("  ✓ Bought 0.01 EURUSD\n"), std::string::npos);
  // The pile is tried in name order, never one again before all were tried once.
  EXPECT_EQ(postsOf("dddd0000"), 1);
  // At five posts a pass, 50 passes send 250 of the pile, the pass in ordersWritten() 5, the next
  // one 4 beside eeee0001, and the last 49 send 245. That makes 504, so dddd0503 is the last one
  // tried.
  EXPECT_EQ(postsOf("dddd0500"), 1) << "five a pass";
  EXPECT_EQ(postsOf("dddd0510"), 0);
  EXPECT_TRUE(fs::exists(env_.mt5Dir / "results" / "dddd0000.txt"));
  // Unsigned results sort before the pile by name, yet use up none of the posts, and their files
  // are deleted.
  EXPECT_EQ(postsOf("cccc0000"), 0);
  EXPECT_FALSE(fs::exists(env_.mt5Dir / "results" / "cccc0099.txt"));
}

// A result that says nothing still reads as a sentence.
TEST_F(RelayTest, AResultWithoutWordsSaysDone) {
  // Both orders are written first, because a success line appears only for the relay's own orders.
  ordersWritten({"eeee0001", "eeee0002"});
  result("eeee0001", true, "");
  result("eeee0002", false, "");
  pass();
  EXPECT_NE(out_.str().find("  ✓ done\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("  ✗ not done\n"), std::string::npos) << out_.str();
}

TEST_F(RelayTest, UnclaimedOrdersGoAfter120Seconds) {
  account(42, kNow);
  fs::create_directories(env_.mt5Dir / "orders");
  auto order = [&](const char* name, int age) {
    fs::path file = env_.mt5Dir / "orders" / name;
    std::ofstream(file) << "id=x\n";
    // Sets the write time on the relay's clock, from which the age of an unclaimed order is taken.
    // At 120 s the file stays, at 121 s it goes.
    auto when = std::chrono::file_clock::from_sys(WallClock::time_point(std::chrono::seconds(kNow - age)));
    fs::last_write_time(file, when);
  };
  order("dddd0120.txt", 120);
  order("dddd0121.txt", 121);
  relay_(*loop_);
  EXPECT_TRUE(fs::exists(env_.mt5Dir / "orders" / "dddd0120.txt"));
  EXPECT_FALSE(fs::exists(env_.mt5Dir / "orders" / "dddd0121.txt"));
}

TEST_F(RelayTest, AnAccountFileFromTheFutureDoesntHideTheRealOne) {
  account(1111, kNow + 3600);  // a forgery: the add-on writes `at` from this PC's clock
  account(2222, kNow - 5);
  pass();
  ASSERT_EQ(heartbeats(), 1u);
  EXPECT_EQ(lastHeartbeat()["account"]["login"], 2222);

  // Up to 60 s ahead is this PC's clock moving on; more is passed over.
  for (auto [ahead, counts] : {std::pair{60, true}, std::pair{61, false}}) {
    // With the earlier files gone, a heartbeat can only come from account 3333.
    fs::remove(env_.mt5Dir / "account_1111.txt");
    fs::remove(env_.mt5Dir / "account_2222.txt");
    // Overwrites the file of the round before, counting from the clock as it stands now: 60 s
    // ahead is still taken, 61 s is not.
    account(3333, now_ + ahead);
    std::size_t before = heartbeats();
    pass();
    EXPECT_EQ(heartbeats(), before + (counts ? 1 : 0)) << ahead;
  }
}

TEST_F(RelayTest, FilesOverTheirLimitAreNotRead) {
  account(42, kNow);
  // 64 KB of padding before the real lines: the file is passed over as a whole.
  std::string padded =
      "pad=" + std::string(64 * 1024, 'x') + "\nlogin=7\nmode=demo\nat=" + std::to_string(kNow) + "\n";
  // Signed and fresh, so only its size can rule it out. If the limit merely cut the file short,
  // the login line would be lost as well.
  accountText(7, padded);
  result("eeee0001", true, "Done");
  result("eeee0002", true, "Too big");
  // The first lines are still a complete result, but the file as a whole is over the limit. It is
  // neither posted nor deleted.
  std::ofstream(env_.mt5Dir / "results" / "eeee0002.txt", std::ios::app) << std::string(64 * 1024, 'x');
  pass();
  ASSERT_EQ(heartbeats(), 1u);
  EXPECT_EQ(lastHeartbeat()["account"]["login"], 42);
  EXPECT_TRUE(fs::exists(env_.mt5Dir / "results" / "eeee0002.txt"));
  std::lock_guard lock(service_.mutex_);
  ASSERT_EQ(service_.results_.size(), 1u);
  EXPECT_EQ(service_.results_[0]["id"], "eeee0001");
}

TEST_F(RelayTest, ABookInTheTerminalsCodePageOrWithAByteOrderMarkStillGoes) {
  account(42, kNow);
  // Starts with the three bytes of a UTF-8 byte-order mark. The literal is split after B7 because
  // the C of Cash is a hexadecimal digit and would be read as part of the escape.
  std::ofstream(env_.mt5Dir / "book_42.json")
      << "\xEF\xBB\xBF{\"login\":42,\"positions\":[{\"symbol\":\"DAX\xb7"
         "Cash\"}],\"orders\":[],\"at\":"
      << kNow << "}";
  pass();
  ASSERT_TRUE(lastHeartbeat().contains("book"));
  EXPECT_EQ(lastHeartbeat()["book"]["positions"][0]["symbol"], "DAX\uFFFDCash");

  // One second beyond the 60 s allowed. The account below is renewed, so the heartbeat still goes,
  // without the book.
  std::ofstream(env_.mt5Dir / "book_42.json") << "{\"login\":42,\"at\":" << now_ + 61 << "}";
  account(42, now_);
  pass();
  EXPECT_FALSE(lastHeartbeat().contains("book")) << "a book from the future is a forgery";
}

TEST_F(RelayTest, LinkedOrdersAndResultsFoldersAreNotUsed) {
  account(42, kNow);
  testing::TempDir elsewhere;
  fs::path outsideOrders = fs::path(elsewhere.path()) / "orders",
           outsideResults = fs::path(elsewhere.path()) / "results";
  fs::create_directories(outsideOrders);
  fs::create_directories(outsideResults);
  // An hour old and named like an order, so the clean-up would delete it if it followed the link.
  std::ofstream(outsideOrders / "ffff0001.txt") << "a file of another program";
  fs::last_write_time(outsideOrders / "ffff0001.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  std::ofstream(outsideResults / "ffff0002.txt") << "id=ffff0002\nok=1\nmessage=private\n";
  fs::create_directory_symlink(outsideOrders, env_.mt5Dir / "orders");
  fs::create_directory_symlink(outsideResults, env_.mt5Dir / "results");
  // The order itself is valid; only the linked folder keeps it from being written.
  answerOrders(
      R"([{"id":"abcdef12","login":42,"symbol":"EURUSD","side":"buy","type":"market","volume":0.01}])");

  pass();
  // The second pass gets the same order again, so the counts below also prove that each line and
  // the answer come only once.
  account(42, now_);
  pass();
  EXPECT_EQ(heartbeats(), 2u) << "heartbeats go on";
  std::string lines = out_.str();
  // The two folders' lines, and the order's answer: once, though the service hands it out twice.
  EXPECT_EQ(testing::occurrences(lines, "  ✗ "), 3) << lines;
  EXPECT_NE(lines.find("  ✗ " + std::string(kOrdersFolderLinked) + "\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("  ✗ " + (env_.mt5Dir / "orders").string() +
                       " is a link to another place, not a folder of its own: no order goes to MetaTrader "
                       "until it is an ordinary folder again\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("no result comes back from MetaTrader"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("→"), std::string::npos);
  EXPECT_TRUE(fs::exists(outsideOrders / "ffff0001.txt"));
  EXPECT_FALSE(fs::exists(outsideOrders / "abcdef12.txt"));
  EXPECT_TRUE(fs::exists(outsideResults / "ffff0002.txt"));
  // The service learns that the order wasn't placed, rather than waiting for an answer.
  ASSERT_EQ(results().size(), 1u);
  // An order refused by the relay is answered with ticket 0 and price 0, since there is no trade
  // to tell of.
  EXPECT_EQ(results()[0].dump(), R"({"id":"abcdef12","message":")" + std::string(kOrdersFolderLinked) +
                                     R"(","ok":false,"price":0.0,"ticket":0})");

  // Folders of their own again: a new order goes to MetaTrader.
  fs::remove(env_.mt5Dir / "orders");
  fs::remove(env_.mt5Dir / "results");
  // Needs a new id, because the relay has already answered abcdef12 and won't take it up again.
  answerOrders(
      R"([{"id":"abcdef13","login":42,"symbol":"EURUSD","side":"buy","type":"market","volume":0.01}])");
  account(42, now_);
  pass();
  EXPECT_TRUE(fs::exists(env_.mt5Dir / "orders" / "abcdef13.txt"));
}

TEST_F(RelayTest, AResultFileThatIsALinkIsPassedOver) {
  account(42, kNow);
  testing::TempDir elsewhere;
  fs::path secret = fs::path(elsewhere.path()) / "notes.txt";
  std::ofstream(secret) << "id=aaaa0009\nok=1\nmessage=a private note\n";
  fs::create_directories(env_.mt5Dir / "results");
  // The link's name is a valid result name and the text behind it looks like a result, so the test
  // shows that the target isn't read as one.
  fs::create_symlink(secret, env_.mt5Dir / "results" / "aaaa0009.txt");
  pass();
  EXPECT_TRUE(fs::exists(secret));
  std::lock_guard lock(service_.mutex_);
  EXPECT_TRUE(service_.results_.empty());
}

TEST_F(RelayTest, AnOrderNotExactlyUnderstoodIsAnsweredNotPlaced) {
  // The first two fail while decoding, for a ticket and a stop loss sent as text. In the third the
  // JSON escape becomes a real line break inside the symbol, which would add a second volume line
  // to the order file. The fourth shows that a good order among bad ones is still placed.
  answerOrders(R"([
    {"id":"aaaa1001","ticket":"98765","login":42,"symbol":"EURUSD","side":"sell","type":"close","created":1790000000},
    {"id":"aaaa1002","login":42,"symbol":"EURUSD","side":"buy","type":"market","volume":0.1,"sl":"1.0800","created":1790000000},
    {"id":"aaaa1003","login":42,"symbol":"EURUSD\nvolume=50","side":"buy","type":"market","volume":0.1,"created":1790000000},
    {"id":"aaaa1004","login":42,"symbol":"EURUSD","side":"buy","type":"market","volume":0.1,"created":1790000000}
  ])");
  account(42, now_);
  pass();
  account(42, now_);
  pass();  // handed out again: answered once
  EXPECT_FALSE(fs::exists(env_.mt5Dir / "orders" / "aaaa1001.txt"));
  EXPECT_FALSE(fs::exists(env_.mt5Dir / "orders" / "aaaa1002.txt"));
  EXPECT_FALSE(fs::exists(env_.mt5Dir / "orders" / "aaaa1003.txt"));
  EXPECT_TRUE(fs::exists(env_.mt5Dir / "orders" / "aaaa1004.txt"));
  auto sent = results();
  ASSERT_EQ(sent.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(sent[i].dump(),
              fmt::format(R"({{"id":"aaaa100{}","message":"{}","ok":false,"price":0.0,"ticket":0}})", i + 1,
                          kNotUnderstood));
  EXPECT_EQ(testing::occurrences(out_.str(), "  ✗ " + std::string(kNotUnderstood) + "\n"), 3) << out_.str();
  EXPECT_EQ(testing::occurrences(out_.str(), "→"), 1);
}

TEST_F(RelayTest, OrderFilesAreSignedWithTheLinkKey) {
  answerOrders(
      R"([{"id":"aaaa2001","login":42,"symbol":"EURUSD","side":"buy","type":"market","volume":0.01,"created":1790000000}])");
  account(42, now_);
  pass();
  auto text = readFile(env_.mt5Dir / "orders" / "aaaa2001.txt");
  ASSERT_TRUE(text);
  // The signature is computed from the whole file text, auth line included, and must still equal
  // the value in that line.
  EXPECT_TRUE(text->ends_with("\nauth=" + linkSignature(kKey, *text) + "\n")) << *text;
  EXPECT_TRUE(signedWith(kKey, *text));
  EXPECT_FALSE(signedWith(std::string(64, 'a'), *text));
}

TEST_F(RelayTest, AnAccountFileWithoutTheKeysSignatureAsksForTheAddonsUpdate) {
  const std::string update =
      "  ✗ update the add-on: run " VC_PROGRAM " mt5 setup, then compile it in MetaEditor\n";
  // Both cases give the same advice: no signature at all, and a signature made with another key.
  for (const std::string& key : {std::string(), std::string(64, 'b')}) {
    SCOPED_TRACE(key.empty() ? "unsigned" : "another key");
    out_.str("");
    // Kept because pass() moves the clock; the one line must carry the time of the first pass.
    std::int64_t at = now_;
    std::size_t before = heartbeats();
    account(42, now_, "demo", key);
    pass();
    account(42, now_, "demo", key);
    pass();
    EXPECT_EQ(heartbeats(), before);
    // Compares the whole output, so the second pass must have printed nothing.
    EXPECT_EQ(out_.str(), localClock(at) + update) << "once";
    // The next time it happens it is said again.
    account(42, now_);
    pass();
  }
  // One for each round, from the properly signed account at its end. That account also makes the
  // relay ready to say its line again.
  EXPECT_EQ(heartbeats(), 2u);
}

TEST_F(RelayTest, AKeySavedWhileTheLoopRunsIsTakenUp) {
  // Takes back the key saved in SetUp() before the relay has run, so its first look finds none.
  ASSERT_TRUE(updateSaved(env_, [](Saved& record) { record.keys.erase(mt5key::kLinkKey); }));
  account(42, now_);
  pass();
  // The account file is signed correctly, but without a key the relay can't tell and sends
  // nothing.
  EXPECT_EQ(heartbeats(), 0u);
  ASSERT_TRUE(updateSaved(env_, [](Saved& record) { record.keys[mt5key::kLinkKey] = kKey; }));
  // The relay reads the record again only after a while, so the clock jumps ahead. The first
  // account file would be 31 s old by then, which is why passAt() writing a new one matters.
  passAt(now_ + 30);
  EXPECT_EQ(heartbeats(), 1u);
}

TEST_F(RelayTest, AForgedResultIsNeitherReportedNorShown) {
  // No result is written for aaaa3003. The first two ids are known to the relay, so only the
  // signature can turn their results away.
  ordersWritten({"aaaa3001", "aaaa3002", "aaaa3003"});
  result("aaaa3001", true, "Bought 50.00 EURUSD", "");                    // unsigned
  result("aaaa3002", true, "Bought 50.00 EURUSD", std::string(64, 'c'));  // another key
  result("aaaa3004", true, "Bought 50.00 EURUSD");                        // no order of this relay
  passAt(now_);
  for (const char* id : {"aaaa3001", "aaaa3002", "aaaa3004"})
    EXPECT_FALSE(fs::exists(env_.mt5Dir / "results" / (std::string(id) + ".txt"))) << id;
  ASSERT_EQ(results().size(), 1u) << "only the signed one goes to the service";
  EXPECT_EQ(results()[0]["id"], "aaaa3004");
  // The signed result is passed on to the service, but its order wasn't written by this relay, so
  // no success is shown.
  EXPECT_EQ(out_.str().find("✓"), std::string::npos) << out_.str();
  // Two files were deleted in the pass, yet the line appears once.
  EXPECT_EQ(testing::occurrences(out_.str(),
                                 "  ✗ A result file that this PC's add-on didn't sign was deleted, not "
                                 "reported\n"),
            1)
      << out_.str();
}

TEST(OrderFile, TheLinesStayByteForByte) {
  mt5Order order;
  order.id = "0f3a9c2e-1111-2222";
  order.ticket = 123456789;
  order.login = 51234567;
  order.symbol = "DE40 Cash";
  order.side = "sell";
  order.type = "modify";
  order.volume = 2.5;
  // A price this small must be written as 0.00001, not with an exponent; 18000 gets no decimals,
  // and the unset stop loss leaves its line empty after the equals sign.
  order.price = 0.00001;
  order.tp = 18000;
  order.created = 1790000000;
  EXPECT_EQ(
      orderText(order),
      "id=0f3a9c2e-1111-2222\nticket=123456789\nlogin=51234567\nsymbol=DE40 Cash\nside=sell\ntype=modify\n"
      "volume=2.5\nprice=0.00001\nsl=\ntp=18000\ncreated=1790000000\n");
}

TEST(OrderFile, NumbersThatArentFiniteAreRefused) {
  auto order = [](double volume, std::optional<double> price) {
    mt5Order o;
    o.id = "0f3a9c2e-1111";
    o.symbol = "EURUSD";
    o.side = "buy";
    o.type = "limit";
    o.volume = volume;
    o.price = price;
    return o;
  };
  constexpr double inf = std::numeric_limits<double>::infinity(),
                   nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(orderFieldsFit(order(0.01, std::nullopt)));
  EXPECT_TRUE(orderFieldsFit(order(0.01, 1.0852)));
  // Not-a-number is tried beside both infinities because comparisons with it are false, so a plain
  // range check could let it through.
  for (const mt5Order& bad : {order(inf, 1.0), order(nan, 1.0), order(0.01, -inf), order(0.01, nan)})
    EXPECT_FALSE(orderFieldsFit(bad)) << bad.volume << " " << *bad.price;
  mt5Order stops = order(0.01, 1.0);
  stops.sl = nan;
  EXPECT_FALSE(orderFieldsFit(stops));
  // Made valid again, so that the next refusal can only come from the take profit.
  stops.sl = 1.0;
  stops.tp = inf;
  EXPECT_FALSE(orderFieldsFit(stops));
}

// One unreadable number discards the whole answer, not just the order that holds it.
TEST(OrderFile, AnAnswerWithAnOverflowingNumberDoesntDecode) {
  // 1e999 can't be read as a double at all: such an answer brings no orders.
  EXPECT_TRUE(nlohmann::json::parse(R"({"orders":[{"volume":1e999}]})", nullptr, false).is_discarded());
}

// An order file is plain lines of name=value, so a line break in a field would start a line of its
// own, such as a second volume.
TEST(OrderFile, FieldsThatWouldAddALineAreRefused) {
  auto order = [](std::string symbol, std::string side = "buy", std::string type = "market") {
    mt5Order o;
    o.id = "0f3a9c2e-1111";
    o.symbol = std::move(symbol);
    o.side = std::move(side);
    o.type = std::move(type);
    return o;
  };
  EXPECT_TRUE(orderFieldsFit(order("EURUSD.m")));
  EXPECT_TRUE(orderFieldsFit(order("DE40 Cash")));
  // The last symbol is built with its length, 3, because a plain literal would end at the zero
  // byte and the test would see only X.
  for (const mt5Order& bad : {order("EURUSD\nvolume=100"), order("EURUSD\r"), order("X", "buy\nsl=0"),
                              order("X", "buy", "market\tx"), order("X=1"), order(std::string("X\0Y", 3))}) {
    SCOPED_TRACE(bad.symbol + "|" + bad.side + "|" + bad.type);
    EXPECT_FALSE(orderFieldsFit(bad));
  }
  mt5Order climbing = order("EURUSD");
  climbing.id = "../../evil0";
  EXPECT_FALSE(orderFieldsFit(climbing));
}

TEST(OrderFile, OnlyAnOrderExactlyUnderstoodIsDecoded) {
  // Valid on its own, so each case below is decided by the members added to it, which start with a
  // comma for that reason.
  const std::string base = R"("id":"0f3a9c2e","login":42,"symbol":"EURUSD","created":1790000000)";
  auto decode = [&](const std::string& members) {
    return mt5Order::fromJson(nlohmann::json::parse("{" + base + members + "}"));
  };
  const char* understood[] = {
      "",  // absent members keep their meaning: no ticket, no side, no price
      R"(,"side":"sell","type":"close","ticket":98765)",
      R"(,"side":"buy","type":"market","volume":0.01,"price":null,"sl":1.08,"tp":1.1)",
      R"(,"type":"modify","ticket":5.0,"sl":0)",  // 5.0 is the whole number 5
      R"(,"type":"cancel","ticket":9223372036854775807)",
  };
  // Includes the largest 64-bit signed ticket, 9223372036854775807, which must fit without
  // rounding.
  for (const char* members : understood) EXPECT_TRUE(decode(members)) << members;
  auto stops = decode(R"(,"side":"buy","type":"market","volume":0.01,"sl":null,"tp":1.1)");
  ASSERT_TRUE(stops);
  // Null means no stop loss, which is different from a stop loss of 0.
  EXPECT_FALSE(stops->sl);
  EXPECT_EQ(stops->tp, 1.1);

  const char* refused[] = {
      R"(,"type":"close","ticket":"98765")",  // would read as 0: every position of the symbol
      R"(,"type":"market","side":"buy","volume":0.1,"sl":"1.0800")",  // would go out without a stop loss
      R"(,"type":"market","side":"buy","volume":"0.1")",
      R"(,"type":"limit","side":"buy","volume":0.1,"price":"1.07")",
      R"(,"type":"market","side":"buy","volume":0.1,"tp":true)",
      R"(,"type":"modify","ticket":1.5)",
      R"(,"type":"modify","ticket":-1e300)",
      R"(,"type":"modify","ticket":18446744073709551615)",
      R"(,"type":"market","side":"BUY","volume":0.1)",
      R"(,"type":"market","side":"","volume":0.1)",
      R"(,"type":"Market","side":"buy","volume":0.1)",
      R"(,"type":"market ","side":"buy","volume":0.1)",
      R"(,"type":["market"],"side":"buy","volume":0.1)",
  };
  // Among them is 18446744073709551615, which is whole but too large for a signed 64-bit ticket; a
  // plain conversion would turn it into -1.
  for (const char* members : refused) EXPECT_FALSE(decode(members)) << members;
  // Each member joins an otherwise valid object. The last one repeats the id with the same value,
  // so only the login 42.5 is at fault.
  for (const char* member : {R"("login":"42")", R"("login":1e300)", R"("created":"1790000000")",
                             R"("symbol":7)", R"("id":"0f3a9c2e","login":42.5)"}) {
    auto order =
        mt5Order::fromJson(nlohmann::json::parse(R"({"id":"0f3a9c2e",)" + std::string(member) + "}"));
    EXPECT_FALSE(order) << member;
  }
}

TEST(ResultFile, BytesThatAreNotUtf8AreReplacedNotThrown) {
  // MetaTrader may write its message in the terminal's code page (here Latin-1 "Exécuté").
  std::string body = resultBody("id=aaaa0001\nok=1\nticket=7\nprice=1.5\nmessage=Ex\xe9\x63ut\xe9\n");
  // Each E9 becomes the three bytes EF BF BD, which is U+FFFD in UTF-8. The letter c is written as
  // 63 in hexadecimal because right after an escape it would be read as one more digit.
  EXPECT_EQ(body,
            "{\"id\":\"aaaa0001\",\"message\":\"Ex\xef\xbf\xbd\x63ut\xef\xbf\xbd\",\"ok\":true,\"price\":1.5,"
            "\"ticket\":7}");
}

}  // namespace
}  // namespace vc

// MetaTrader's shared folder as a place any program of the user can write to, end to end:
// the real executable's sync loop against the development service, with links, forged
// times, oversized files and text in the terminal's code page put there.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "devservice/devservice.h"
#include "metatrader/link_signature.h"
#include "metatrader/relay.h"
#include "platform/fs.h"
#include "testing/dev_token.h"
#include "testing/link_key.h"
#include "testing/run_program.h"
#include "testing/sync_background.h"
#include "time/clock.h"

namespace vc {
namespace {

using nlohmann::json;

constexpr std::int64_t kLogin = 51234567;
constexpr const char* kHeader =
    "# VelmoraChartsLink 1 symbol=EURUSD timeframe=M1 server=Demo-Server offset=7200\r\n"
    "time,open,high,low,close,tickvol,vol,spread\r\n";

class LinkFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service asks for port 0 and has its real port only once started, so the environment
    // comes after. The key is taken from that environment, and `account` signs with it.
    ASSERT_TRUE(service_.start());
    env_ = testing::signedInEnv(home_.path(), service_.port());
    ASSERT_FALSE(env_["VELMORA_CHARTS_TOKEN"].empty());
    key_ = testing::installedLinkKey(env_);
    ASSERT_FALSE(key_.empty());
    fs::create_directories(link());
  }

  fs::path link() const { return fs::path(home_.path()) / "link"; }

  // The account file as the add-on writes it on every timer tick, signed with this PC's link
  // key; `prefix` comes first.
  void account(std::int64_t login, std::int64_t at, const std::string& prefix = "") {
    // Written atomically, so that a running sync doesn't meet half a file. The signature covers
    // `prefix` too, so a byte-order mark there doesn't make it invalid.
    ASSERT_TRUE(writeFileAtomic(
        link() / ("account_" + std::to_string(login) + ".txt"),
        withSignature(key_, prefix + "login=" + std::to_string(login) +
                                "\nserver=Demo-Server 1\ncompany=Broker\nname=A Trader\ncurrency=USD\n"
                                "mode=demo\nleverage=100\nbalance=1000.00\nequity=1000.00\ntrading=1\nat=" +
                                std::to_string(at) + "\n")));
  }

  json accountSeen() {
    std::ifstream file(fs::path(serviceState_.path()) / "mt5.json");
    // A file that is missing or caught half written parses to a discarded value and gives null, as
    // does a login not there yet. value() throws on null, so a caller that can come too early asks
    // is_object() first.
    json state = json::parse(file, nullptr, false);
    if (!state.is_object() || !state.contains("accounts")) return nullptr;
    return state["accounts"].value(std::to_string(kLogin), json());
  }

  // Keeps the account file fresh until `done` holds, at most `seconds`.
  template <class Done>
  bool tickUntil(Done done, int seconds) {
    // Ten rounds a second: 20 seconds are 200 rounds. The file gets the current time before `done`
    // is asked, so the account keeps looking alive.
    for (int i = 0; i < seconds * 10; ++i) {
      account(kLogin, unixNow());
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void queueOrder() {
    httplib::Client client("127.0.0.1", service_.port());
    auto queued = client.Post(
        "/dev/orders",
        json{{"login", kLogin}, {"symbol", "EURUSD"}, {"side", "buy"}, {"type", "market"}, {"volume", 0.01}}
            .dump(),
        "application/json");
    ASSERT_TRUE(queued && queued->status == 200) << (queued ? queued->body : "no answer");
  }

  testing::TempDir home_, serviceState_, elsewhere_;
  // Takes its folder from serviceState_, so that member must be declared before this one; it also
  // outlives the service when the test ends.
  dev::DevService service_{{.stateDir = serviceState_.path(), .port = 0, .autoApprove = true}};
  std::map<std::string, std::string> env_;
  std::string key_;
};

// Both order folders are symbolic links to folders elsewhere, each with a file that looks like the
// relay's own. The relay must refuse both links, answer the queued order as not placed and keep
// the heartbeats going, while the files behind the links stay as they are.
TEST_F(LinkFolder, LinkedOrdersAndResultsFoldersAreLeftAlone) {
  fs::path orders = fs::path(elsewhere_.path()) / "orders", results = fs::path(elsewhere_.path()) / "results";
  fs::create_directories(orders);
  fs::create_directories(results);
  ASSERT_TRUE(writeFileAtomic(orders / "00000000.txt", "a file of another program"));
  // An hour old, so a clean-up of old orders that followed the link would delete it and fail the
  // checks at the end.
  fs::last_write_time(orders / "00000000.txt", fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_TRUE(writeFileAtomic(results / "aaaa0001.txt", "id=aaaa0001\nok=1\nmessage=a private note\n"));
  fs::create_directory_symlink(orders, link() / "orders");
  fs::create_directory_symlink(results, link() / "results");
  queueOrder();

  testing::BackgroundProgram sync(testing::executable(), {"sync"}, env_);
  ASSERT_TRUE(tickUntil([&] { return testing::occurrences(sync.out(), "✗") >= 2; }, 20))
      << sync.out() << sync.err();
  std::int64_t firstSeen = accountSeen().value("at", std::int64_t{0});
  // `at` is in Unix seconds, so a rise of 2 needs account files written after the first one seen:
  // the relay went on past the refusals.
  ASSERT_TRUE(tickUntil([&] { return accountSeen().value("at", std::int64_t{0}) >= firstSeen + 2; }, 20))
      << "heartbeats go on";
  sync.interrupt();
  EXPECT_EQ(sync.wait(20), 0);

  std::string out = sync.out();
  EXPECT_NE(out.find("● MetaTrader account 51234567 (Demo-Server 1, demo) linked to Velmora Charts"),
            std::string::npos);
  EXPECT_NE(
      out.find("  ✗ " + (link() / "orders").string() +
               " is a link to another place, not a folder of its own: no order goes to MetaTrader until it "
               "is an ordinary folder again\n"),
      std::string::npos)
      << out;
  EXPECT_NE(
      out.find("  ✗ " + (link() / "results").string() +
               " is a link to another place, not a folder of its own: no result comes back from MetaTrader "
               "until it is an ordinary folder again\n"),
      std::string::npos)
      << out;
  // Said once each, and the order answered once as not placed.
  EXPECT_EQ(testing::occurrences(out, "✗"), 3) << out;
  // Two of the three marks are for the folders; this is the third, for the order.
  EXPECT_EQ(testing::occurrences(out, "  ✗ " + std::string(kOrdersFolderLinked) + "\n"), 1) << out;
  std::ifstream stored(fs::path(serviceState_.path()) / "mt5.json");
  json state = json::parse(stored, nullptr, false);
  ASSERT_TRUE(state.is_object() && state["orders"].size() == 1) << state.dump();
  EXPECT_EQ(state["orders"][0]["result"]["ok"], false) << state.dump();
  EXPECT_EQ(state["orders"][0]["result"]["message"], kOrdersFolderLinked) << state.dump();
  EXPECT_EQ(out.find("→"), std::string::npos) << out;
  // Nothing was written, posted or deleted through the links.
  EXPECT_TRUE(fs::exists(orders / "00000000.txt"));
  EXPECT_TRUE(fs::exists(results / "aaaa0001.txt"));
  auto written = listDir(orders);
  ASSERT_TRUE(written);
  // Still one file: an order written through the link would make it two.
  EXPECT_EQ(written->size(), 1u);
}

TEST_F(LinkFolder, ForgedAndOversizedFilesArePassedOver) {
  // Signed with the right key, so only its time can rule it out.
  account(1, 9999999999);  // a forged time far ahead: it must not take over the relay
  // A 1 GB result file (sparse): never read, never posted, never deleted.
  fs::create_directories(link() / "results");
  { std::ofstream(link() / "results" / "aaaa0002.txt") << "id=aaaa0002\nok=1\nmessage=huge\n"; }
  // The block above closes the stream before the size is changed. resize_file fills up with zeros,
  // which take hardly any disk space where the file system keeps sparse files.
  fs::resize_file(link() / "results" / "aaaa0002.txt", 1'073'741'824);
  // A live file past 4 MB and a journal past 64 MB.
  ASSERT_TRUE(writeFileAtomic(link() / "EURUSD_M1.csv",
                              std::string(kHeader) + "2024.01.15 10:00,1.1,1.2,1.0,1.15,5,0,1\r\n"));
  {
    std::ofstream(link() / "EURUSD_M1.live.csv") << kHeader << "2024.01.15 10:00,1.1,1.2,1.0,1.15,5,0,1\r\n";
  }
  // One byte over the limit: 4 * 1024 * 1024 + 1 is 4194305. The file starts with a valid bar, so
  // that only its size is against it.
  fs::resize_file(link() / "EURUSD_M1.live.csv", 4 * 1024 * 1024 + 1);
  { std::ofstream(link() / "journal_51234567.json") << "{"; }
  fs::resize_file(link() / "journal_51234567.json", 64 * 1024 * 1024 + 1);
  // The times are set last, as writing and resizing would move them to now. A minute old, the
  // files look finished rather than still being written.
  auto settled = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  for (const char* name : {"EURUSD_M1.csv", "EURUSD_M1.live.csv", "journal_51234567.json"})
    fs::last_write_time(link() / name, settled);

  testing::BackgroundProgram sync(testing::executable(), {"sync"}, env_);
  ASSERT_TRUE(tickUntil([&] { return sync.out().find("linked to Velmora Charts") != std::string::npos; }, 20))
      << sync.out() << sync.err();
  ASSERT_TRUE(sync.waitForOutput("✗ journal journal_51234567.json: the file is over 64 MB\n", 20))
      << sync.out();
  ASSERT_TRUE(sync.waitForOutput("✗ live MT5_EURUSD_M1: the file is over 4 MB\n", 20)) << sync.out();
  // A few more passes: each version is said once.
  tickUntil([] { return false; }, 2);
  sync.interrupt();
  EXPECT_EQ(sync.wait(20), 0);

  std::string out = sync.out();
  EXPECT_NE(out.find("● MetaTrader account 51234567 (Demo-Server 1, demo) linked to Velmora Charts"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("account 1 ("), std::string::npos) << out;
  EXPECT_EQ(testing::occurrences(out, "over 64 MB"), 1) << out;
  EXPECT_EQ(testing::occurrences(out, "over 4 MB"), 1) << out;
  EXPECT_EQ(out.find("huge"), std::string::npos) << out;
  // file_size throws when the file is gone, so this covers deletion as well as a cut.
  EXPECT_EQ(fs::file_size(link() / "results" / "aaaa0002.txt"), 1'073'741'824u);
}

TEST_F(LinkFolder, ACandleFileThatIsALinkIsNotSent) {
  std::string bars = std::string(kHeader) + "2024.01.15 10:00,1.1,1.2,1.0,1.15,5,0,1\r\n";
  ASSERT_TRUE(writeFileAtomic(link() / "EURUSD_M1.csv", bars));
  // The same layout elsewhere, reached through a link that any program could have put there.
  std::string linked = bars;
  // Only the symbol in the header changes, so the file would pass as a GBPUSD candle file and the
  // link alone sets it apart.
  linked.replace(linked.find("EURUSD"), 6, "GBPUSD");
  ASSERT_TRUE(writeFileAtomic(fs::path(elsewhere_.path()) / "secret.csv", linked));
  fs::create_symlink(fs::path(elsewhere_.path()) / "secret.csv", link() / "GBPUSD_M1.csv");
  auto settled = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  fs::last_write_time(link() / "EURUSD_M1.csv", settled);
  // The target's own time is set as well: with both files a minute old, age can't be why one is
  // left out.
  fs::last_write_time(fs::path(elsewhere_.path()) / "secret.csv", settled);

  auto env = env_;
  env["VELMORA_CHARTS_SYNC_ONCE"] = "1";
  auto run = testing::runProgram(testing::executable(), {"sync"}, {.env = env});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Without this line, the next one would also hold for a pass that never came to the candle
  // files.
  EXPECT_NE(run.out.find("EURUSD_M1.csv"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("GBPUSD"), std::string::npos) << run.out;
}

// The book's literal is split after \xb7 because the C and a of "Cash" are hex digits and would be
// taken into the escape. Its `at` is left open for the loop to fill in with the current time.
TEST_F(LinkFolder, TextInTheTerminalsCodePageArrivesReplacedNotDropped) {
  // An add-on not yet writing UTF-8: a byte-order mark before the account file, a
  // Windows-1252 "·" in the book.
  std::string book =
      "{\"login\":51234567,\"positions\":[{\"ticket\":9,\"symbol\":\"DAX\xb7"
      "Cash\"}],\"orders\":[],\"at\":";
  testing::BackgroundProgram sync(testing::executable(), {"sync"}, env_);
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    account(kLogin, unixNow(), "\xEF\xBB\xBF");
    ASSERT_TRUE(writeFileAtomic(link() / "book_51234567.json",
                                "\xEF\xBB\xBF" + book + std::to_string(unixNow()) + "}"));
    json seenAccount = accountSeen();
    seen = seenAccount.is_object() && seenAccount.contains("book");
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  sync.interrupt();
  EXPECT_EQ(sync.wait(20), 0);
  ASSERT_TRUE(seen) << sync.out() << sync.err();
  // The byte-order mark stands right before `login=`, so a reader that kept it would miss this
  // key.
  EXPECT_EQ(accountSeen()["account"]["login"], kLogin);
  // The byte 0xB7 isn't valid UTF-8 by itself and becomes U+FFFD, while the letters around it
  // stay.
  EXPECT_EQ(accountSeen()["book"]["positions"][0]["symbol"], "DAX\uFFFDCash");
}

}  // namespace
}  // namespace vc

/*
 * Tests the upload's batching and its memory of what was sent, without a network, and then the
 * state file. FakeService stands in for the service behind a journalPoster and notes each request,
 * while the same journalState is passed to successive calls to show what a later run sends. The
 * last tests save and load that state in a temporary folder.
 */
#include "journal/upload.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "testing/run_program.h"

namespace vc {
namespace {

// Only the server varies between tests; with platform and login it forms the state key, here
// mt5:42@Demo.
journalAccount summary(std::string server = "Demo") {
  journalAccount a;
  a.Platform = "mt5";
  a.Login = "42";
  a.Server = std::move(server);
  a.Zone = "NY+7";
  return a;
}

std::vector<journalTrade> manyTrades(int count) {
  std::vector<journalTrade> out(count);
  for (int i = 0; i < count; ++i) {
    out[i].ID = std::to_string(i);
    // Gives each trade its own content and makes the list the same on each call, so a second run
    // finds equal hashes.
    out[i].Net = i;
  }
  return out;
}

// Records the trade count of each request; fails the request numbered `failAt` (1-based).
struct FakeService {
  std::vector<std::size_t> batches;
  std::vector<std::string> accounts;
  // 0 fails no request, because the count is already at least 1 when it is compared.
  std::size_t failAt = 0;

  journalPoster poster() {
    // Holds a pointer to this object, so the FakeService must outlive the poster it hands out.
    return [this](const std::string& body) -> Status {
      auto json = nlohmann::json::parse(body);
      batches.push_back(json["trades"].size());
      accounts.push_back(json["account"].dump());
      // Compared after the batch is noted, so a refused request also shows in `batches`.
      if (batches.size() == failAt) return fail(apiError(500, "Velmora Charts answered HTTP 500"));
      return {};
    };
  }
};

TEST(SendAccount, SendsChangedTradesInBatchesOf200) {
  FakeService service;
  journalState state;
  auto result = sendAccount(service.poster(), manyTrades(450), state, summary());
  ASSERT_TRUE(result.status);
  EXPECT_EQ(result.sent, 450u);
  EXPECT_EQ(service.batches, (std::vector<std::size_t>{200, 200, 50}));
  // Each request repeats the same account summary, not just the first.
  EXPECT_EQ(service.accounts[0], service.accounts[2]);
  EXPECT_EQ(state["mt5:42@Demo"].size(), 450u);
}

TEST(SendAccount, NothingChangedStillSendsTheSummary) {
  FakeService service;
  journalState state;
  ASSERT_TRUE(sendAccount(service.poster(), manyTrades(3), state, summary()).status);
  auto again = sendAccount(service.poster(), manyTrades(3), state, summary());
  ASSERT_TRUE(again.status);
  EXPECT_EQ(again.sent, 0u);
  // The second run makes one request with no trades in it.
  EXPECT_EQ(service.batches, (std::vector<std::size_t>{3, 0}));

  auto trades = manyTrades(3);
  // One cent on a single trade changes its hash, so that trade goes out alone.
  trades[1].Net += 0.01;
  auto changed = sendAccount(service.poster(), trades, state, summary());
  EXPECT_EQ(changed.sent, 1u);
  EXPECT_EQ(service.batches.back(), 1u);
}

TEST(SendAccount, FailedBatchKeepsEarlierBatchesRecorded) {
  FakeService service;
  service.failAt = 2;
  journalState state;
  auto result = sendAccount(service.poster(), manyTrades(450), state, summary());
  ASSERT_FALSE(result.status);
  EXPECT_EQ(result.status.error().httpStatus, 500);
  // Only accepted trades count: the first 200, not the 200 of the refused second request.
  EXPECT_EQ(result.sent, 200u);
  EXPECT_EQ(state["mt5:42@Demo"].size(), 200u);

  // A new service with the old state: 450 - 200 = 250 trades are left, sent as 200 and 50.
  FakeService next;
  auto retry = sendAccount(next.poster(), manyTrades(450), state, summary());
  EXPECT_EQ(retry.sent, 250u);
  EXPECT_EQ(next.batches, (std::vector<std::size_t>{200, 50}));
}

TEST(SendAccount, SameLoginOnAnotherServerIsAnotherAccount) {
  FakeService service;
  journalState state;
  ASSERT_TRUE(sendAccount(service.poster(), manyTrades(2), state, summary("Live 1")).status);
  // The same trades with the same login go out again, since the other server has its own entry
  // with nothing recorded.
  EXPECT_EQ(sendAccount(service.poster(), manyTrades(2), state, summary("Live 2")).sent, 2u);
  EXPECT_EQ(state.size(), 2u);
  EXPECT_TRUE(state.contains("mt5:42@Live 1"));
}

TEST(JournalState, SavedAndDamagedReadsAsEmpty) {
  testing::TempDir home;
  Env env;
  env.configDir = home.path();
  journalState state = {{"mt5:1@S", {{"10", "00112233aabbccdd"}}}};
  saveJournalState(env, state);
  EXPECT_EQ(loadJournalState(env), state);

  // JSON that breaks off, an array in place of the object, a number in place of a hash, and no
  // text at all.
  for (const char* damaged : {"{\"mt5:1@S\":{\"10\":", "[]", "{\"a\":{\"1\":2}}", ""}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(writeFileAtomic(env.journalStateFile(), damaged));
    EXPECT_TRUE(loadJournalState(env).empty());
  }
}

TEST(JournalState, AFileTooLargeReadsAsEmptyWithALine) {
  testing::TempDir home;
  Env env;
  env.configDir = home.path();
  std::ostringstream out;
  env.console = std::make_shared<Console>(out, out);
  saveJournalState(env, {{"mt5:1@S", {{"10", "00112233aabbccdd"}}}});
  // Makes the file one byte larger than the limit without having to write that much JSON; the
  // expected line shows that the size was the reason.
  fs::resize_file(env.journalStateFile(), kJournalStateLimit + 1);
  EXPECT_TRUE(loadJournalState(env).empty());
  EXPECT_EQ(out.str(),
            "✗ journal-sent.json: the file is over 128 MB, so it isn't read; the journal's trades are sent "
            "again\n");
}

}  // namespace
}  // namespace vc

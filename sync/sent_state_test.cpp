/*
 * Checks how the record of sent files becomes JSON text and back, how it reaches disk, and how a
 * long-running keeper shares that file with other writers. The first tests call encodeState and
 * decodeState on maps in memory; later ones go through an Env over temporary folders, where
 * saveState, remember and loadState meet at one sent.json. The Keeper tests pair one in-memory map
 * with one SentKeeper: a change goes into the map and is announced with recorded, and save then
 * decides whether to write. Save takes the time as an argument, so its one-second spacing is
 * tested without sleeping.
 */
#include "sync/sent_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/file_lock.h"
#include "testing/sync_test_env.h"

namespace vc {
namespace {

TEST(SentState, WritesTheFileFormat) {
  // The C: path is listed first but expected last, so the comparison also covers ordering by path.
  // The 19-digit time is odd and far above 2^53, so a trip through a double would change its last
  // digits.
  sentState state{{"C:\\data\\EURUSD_H1.csv", {48213, 1735689600123456789, {"", "UTC", "ny", "0"}}},
                  {"A.csv", {1, 2, {"N", "", "utc", ""}}}};
  EXPECT_EQ(
      encodeState(state),
      "{\n"
      " \"A.csv\": {\n  \"size\": 1,\n  \"mod\": 2,\n  \"opts\": {\n"
      "   \"Name\": \"N\",\n   \"Zone\": \"\",\n   \"Session\": \"utc\",\n   \"Shift\": \"\"\n  }\n },\n"
      " \"C:\\\\data\\\\EURUSD_H1.csv\": {\n  \"size\": 48213,\n  \"mod\": 1735689600123456789,\n"
      "  \"opts\": {\n   \"Name\": \"\",\n   \"Zone\": \"UTC\",\n   \"Session\": \"ny\",\n"
      "   \"Shift\": \"0\"\n  }\n }\n}");
  EXPECT_EQ(decodeState(encodeState(state)), state);
  EXPECT_EQ(encodeState({}), "{}");
}

// The encoder sent.json was written with before: a keyed ordered object, dumped whole.
std::string encodedAsBefore(const sentState& state) {
  using nlohmann::ordered_json;
  // Pointers are sorted, so no entry is copied. The ordered_json below keeps insertion order,
  // which makes this sort the order of the output.
  std::vector<const sentState::value_type*> sorted;
  for (const auto& entry : state) sorted.push_back(&entry);
  // Strings compare by unsigned byte, not by locale: "Z.csv" comes before "a.csv", and
  // "SYMBOL10_H1" before "SYMBOL1_H1" because '0' is less than '_'.
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  ordered_json root = ordered_json::object();
  for (const auto* item : sorted) {
    const auto& [path, file] = *item;
    ordered_json opts;
    opts["Name"] = file.opts.name;
    opts["Zone"] = file.opts.zone;
    opts["Session"] = file.opts.session;
    opts["Shift"] = file.opts.shift;
    ordered_json entry;
    entry["size"] = file.size;
    entry["mod"] = file.modTime;
    entry["opts"] = std::move(opts);
    root[path] = std::move(entry);
  }
  // One space of indent per level, with non-ASCII text left as UTF-8. The replace handler puts
  // U+FFFD where bytes are not valid UTF-8; the default handler would throw instead.
  return root.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(SentState, WritesByteForByteWhatTheEarlierEncoderWrote) {
  // The entries cover what an encoder can get wrong: quotes and backslashes, control characters,
  // the int64 limits, invalid UTF-8 in both keys and values, an entry of defaults, and upper
  // against lower case in the order.
  sentState state{
      {"/home/ana/Documents/Velmora Charts/EURUSD_H1.csv",
       {48213, 1735689600123456789, {"", "UTC", "ny", "0"}}},
      {"C:\\Users\\Ana\\Données\\€uro \"quoted\".csv",
       {0, -1, {"Näme\t1", "Europe/London", "utc", "0.00008"}}},
      {"ctrl\x01\x1f\x7f\b\f\n\r.csv", {INT64_MAX, INT64_MIN, {"\\", "/", "", "-1"}}},
      {"broken \xff\xc3 utf8 \xe2\x82.csv", {1, 2, {"\xc0\xaf", "ok", "\xed\xa0\x80", "é"}}},
      {"Z.csv", {}},
      {"a.csv", {3, 4, {"x", "", "", ""}}},
  };
  for (int i = 0; i < 200; ++i)
    state["/data/SYMBOL" + std::to_string(i) + "_H1.csv"] = {i, i * 1000, {"", "NY+7", "ny", "0"}};
  EXPECT_EQ(encodeState(state), encodedAsBefore(state));
  EXPECT_EQ(encodeState({}), encodedAsBefore({}));
  sentState valid = state;
  // Its invalid bytes were written as replacement characters, so it can't come back under the same
  // path. The remaining entries must survive the round trip.
  valid.erase("broken \xff\xc3 utf8 \xe2\x82.csv");
  EXPECT_EQ(decodeState(encodeState(valid)), valid);
}

TEST(SentState, ReadsKeysInAnyCaseAndDamageAsEmpty) {
  auto state = decodeState(R"({"p": {"SIZE": 5, "Mod": 7, "OPTS": {"name": "x", "ZONE": "NY+7"}},
                               "q": 3, "r": {"size": "big"}})");
  // "q" is a number and yields no entry, while "r" is an object and yields one, with its unusable
  // size left at the default.
  EXPECT_EQ(state.size(), 2u);
  EXPECT_EQ(state["p"], (sentFile{5, 7, {"x", "NY+7", "", ""}}));
  EXPECT_EQ(state["r"], sentFile{});
  // Damage drops the whole state, even entries that were complete: "p" closes properly in the
  // fourth text, but the outer brace is missing. Valid JSON that isn't an object, and a second
  // value after the first, count as damage too.
  for (const char* damaged : {"", "{", "[1,2]", "{\"p\": {\"size\": 5}", "\x00\xff", "5", "{} {}"}) {
    SCOPED_TRACE(damaged);
    EXPECT_TRUE(decodeState(damaged).empty());
  }
}

TEST(SentState, RememberKeepsOtherEntriesAndIsOwnerOnly) {
  testing::TempDir dir;
  Env env = tempEnv(dir);
  fs::path file = env.downloadsDir() / "BTCUSDT_1h.csv";
  ASSERT_TRUE(writeFileAtomic(file, "time,open\n"));
  saveState(env, {{"other.csv", {1, 2, {}}}});
  ASSERT_TRUE(remember(env, file, {"BTCUSDT_1h", "", "utc", ""}));
  // A file that doesn't exist is passed over with success and leaves no record, which is why two
  // entries are expected below and not three.
  ASSERT_TRUE(remember(env, dir / "missing.csv", {}));

  sentState state = loadState(env);
  ASSERT_EQ(state.size(), 2u);
  // Size and time must come from the file on disk, as the caller of remember gives only the
  // options.
  FileStatus status = statPath(file);
  EXPECT_EQ(
      state[file.string()],
      (sentFile{static_cast<std::int64_t>(status.size), status.mtimeNs, {"BTCUSDT_1h", "", "utc", ""}}));
  struct stat st;
  ASSERT_EQ(::stat(env.stateFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST(SentState, ADamagedOrUnwritableFileIsNoError) {
  testing::TempDir dir;
  Env env = tempEnv(dir);
  ASSERT_TRUE(writeFileAtomic(env.stateFile(), "{\"half"));
  EXPECT_TRUE(loadState(env).empty());
  // The parent folders don't exist, so the save can't succeed. Its result is ignored, and the load
  // that follows finds no file and gives an empty state.
  env.configDir = fs::path(dir.path()) / "no" / "such" / "folder";
  saveState(env, {{"a", {}}});
  EXPECT_TRUE(loadState(env).empty());
}

}  // namespace
}  // namespace vc

namespace vc {
namespace {

TEST(SentState, PassesOverWhatIsNoPartOfAnEntry) {
  auto state = decodeState(R"({"s": {"size": 9, "extra": {"size": 1, "a": [1, {"mod": 2}]}, "mod": 3,
                                     "opts": {"Zone": "UTC", "more": {"zone": "x"}, "list": ["y"]}},
                               "t": [{"size": 4}], "u": {"opts": "none", "size": 5.5}})");
  EXPECT_EQ(state.size(), 2u);
  // The nested size 1, mod 2 and zone "x" must not reach the entry, and "mod": 3, which follows
  // the nested object, must still be read.
  EXPECT_EQ(state["s"], (sentFile{9, 3, {"", "UTC", "", ""}}));
  EXPECT_EQ(state["u"], sentFile{});
}

// The loop's keeper over a temporary config folder.
struct Keeper : ::testing::Test {
  // Declared before env, whose initializer creates its folders inside this one.
  testing::TempDir dir;
  Env env = tempEnv(dir);
  SentKeeper keeper;
  sentState state;
  WallClock::time_point start = WallClock::now();

  // The time given as `at` is what takeInOthers sets against another process's write when both
  // have a record for the same path.
  void record(const std::string& path, sentFile file, WallClock::time_point at) {
    state[path] = file;
    keeper.recorded(path, at);
  }
  std::string downloaded(const std::string& name) {
    fs::path file = env.downloadsDir() / name;
    EXPECT_TRUE(writeFileAtomic(file, "time,open\n"));
    return file.string();
  }
};

TEST_F(Keeper, WritesAtMostOnceASecondAndAtOnceWhenAsked) {
  state = keeper.load(env);
  EXPECT_EQ(keeper.save(env, state, SentKeeper::Due::Now, start), std::nullopt);
  EXPECT_FALSE(fileExists(env.stateFile()));  // nothing recorded, nothing written

  record("a.csv", {1, 1, {}}, start);
  // No earlier write exists to keep a distance from, so the first save goes through at once.
  EXPECT_EQ(keeper.save(env, state, SentKeeper::Due::InASecond, start), std::nullopt);
  EXPECT_EQ(loadState(env).size(), 1u);
  record("b.csv", {2, 2, {}}, start);
  (void)keeper.save(env, state, SentKeeper::Due::InASecond, start + std::chrono::milliseconds(900));
  // Only 900 ms have passed since the first write, so b.csv is held back; at exactly 1000 ms it is
  // written.
  EXPECT_EQ(loadState(env).size(), 1u);
  (void)keeper.save(env, state, SentKeeper::Due::InASecond, start + std::chrono::milliseconds(1000));
  EXPECT_EQ(loadState(env).size(), 2u);
  // The next save comes 1 ms after the last write, and Due::Now goes through regardless of the
  // spacing.
  record("c.csv", {3, 3, {}}, start);
  (void)keeper.save(env, state, SentKeeper::Due::Now, start + std::chrono::milliseconds(1001));
  EXPECT_EQ(loadState(env), state);
}

// `get` in another window remembers its download while the loop runs.
TEST_F(Keeper, TakesInWhatAnotherProcessWroteAndKeepsItsOwnLaterUploads) {
  // One file for each case: known to the loop alone, to the other window alone, and to both with
  // the loop's upload later or earlier. The loop's sizes are invented (1, 7, 8, 9) while remember
  // stores the real 10 bytes, so the values show whose record won.
  std::string mine = downloaded("MINE_1H.csv"), theirs = downloaded("BTCUSDT_1M.csv"),
              both = downloaded("ETHUSDT_1M.csv"), older = downloaded("XRPUSDT_1M.csv");
  ASSERT_TRUE(
      saveState(env, {{mine, {1, 1, {"", "UTC", "ny", "0"}}}, {older, {7, 7, {"", "UTC", "ny", "0"}}}}));
  state = keeper.load(env);
  // The loop sent `older` before the other window's write, `both` after it.
  record(older, {8, 8, {"", "UTC", "ny", "0"}}, start - std::chrono::hours(1));
  ASSERT_TRUE(remember(env, theirs, {"BTCUSDT_1M", "", "utc", ""}));
  ASSERT_TRUE(remember(env, both, {"ETHUSDT_1M", "", "utc", ""}));
  ASSERT_TRUE(remember(env, older, {"XRPUSDT_1M", "", "utc", ""}));
  record(both, {9, 9, {"", "UTC", "ny", "0"}}, WallClock::now() + std::chrono::hours(1));

  keeper.takeInOthers(env, state);
  EXPECT_EQ(state.at(theirs).opts.name, "BTCUSDT_1M");
  EXPECT_EQ(state.at(theirs).opts.session, "utc");
  EXPECT_EQ(state.at(older).opts.session, "utc");
  EXPECT_EQ(state.at(both).size, 9);
  EXPECT_EQ(state.at(mine).size, 1);
  (void)keeper.save(env, state, SentKeeper::Due::Now, start);
  EXPECT_EQ(loadState(env), state);

  // Unchanged since the loop's own write: nothing is read again.
  state.at(theirs).opts.name = "in memory only";
  keeper.takeInOthers(env, state);
  // Reading the file again would have brought back "BTCUSDT_1M".
  EXPECT_EQ(state.at(theirs).opts.name, "in memory only");
}

TEST_F(Keeper, SaysAFailingCauseOnceAndTriesAgainOnTheNextSave) {
  state = keeper.load(env);
  ASSERT_TRUE(makeDirs(env.stateFile()));  // a folder where sent.json goes
  record("a.csv", {1, 1, {}}, start);
  EXPECT_EQ(keeper.save(env, state, SentKeeper::Due::Now, start), "couldn't save sent.json: Is a directory");
  record("b.csv", {2, 2, {}}, start);
  // This save failed as well: nullopt means there is nothing new to say, not that the file was
  // written.
  EXPECT_EQ(keeper.save(env, state, SentKeeper::Due::Now, start), std::nullopt);

  fs::remove(env.stateFile());
  // Nothing was recorded since the failures, yet the save still writes, because a failed one stays
  // due.
  EXPECT_EQ(keeper.save(env, state, SentKeeper::Due::Now, start), std::nullopt);
  EXPECT_EQ(loadState(env).size(), 2u);

  // The successful save in between ends the silence, so the same cause is reported again below.
  fs::remove(env.stateFile());
  ASSERT_TRUE(makeDirs(env.stateFile()));
  record("c.csv", {3, 3, {}}, start);
  EXPECT_EQ(keeper.save(env, state, SentKeeper::Due::Now, start), "couldn't save sent.json: Is a directory");
}

// Another copy of the program (here: the test) holds sent.json's lock: the loop doesn't wait
// for it on its own thread, and saves once it is free.
TEST_F(Keeper, WhileAnotherHoldsTheLockTheLoopSavesLater) {
  state = keeper.load(env);
  std::optional<FileLock> held;
  held.emplace(*FileLock::take(lockFileFor(env.stateFile())));
  record("a.csv", {1, 1, {}}, start);
  EXPECT_EQ(keeper.save(env, state, SentKeeper::Due::Now, start), std::nullopt) << "not a failure";
  EXPECT_FALSE(fileExists(env.stateFile()));
  // This write succeeds while the lock is held and stands for what the lock's holder writes.
  ASSERT_TRUE(saveState(env, {{"theirs.csv", {5, 5, {}}}}));
  keeper.takeInOthers(env, state);
  EXPECT_FALSE(state.contains("theirs.csv")) << "taken in once the lock is free";

  held.reset();
  keeper.takeInOthers(env, state);
  EXPECT_TRUE(state.contains("theirs.csv"));
  EXPECT_EQ(keeper.save(env, state, SentKeeper::Due::Now, start + std::chrono::seconds(1)), std::nullopt);
  // Both a.csv and theirs.csv are there: the postponed record was kept, and the late save didn't
  // overwrite the other writer's entry.
  EXPECT_EQ(loadState(env).size(), 2u);
}

// A stream that tells a waiting thread when something was written to it.
class WatchedBuffer : public std::stringbuf {
 public:
  // The predicate is checked before the first wait, so text written before the call is found too.
  // Returns false if the text hasn't come within 30 seconds.
  bool waitFor(std::string_view text) {
    std::unique_lock hold(lock_);
    return written_.wait_for(hold, std::chrono::seconds(30),
                             [&] { return str().find(text) != std::string::npos; });
  }

 protected:
  // Takes the same lock under which waitFor reads str(), so the buffer doesn't change during a
  // search. Each such write wakes the waiter, which searches the whole text, so a message that
  // arrives in pieces still matches.
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    std::lock_guard hold(lock_);
    auto put = std::stringbuf::xsputn(bytes, count);
    written_.notify_all();
    return put;
  }

 private:
  std::mutex lock_;
  std::condition_variable written_;
};

// `get` waits for the lock where the loop doesn't, and says what it waits for.
TEST_F(Keeper, RememberSaysWhatItWaitsFor) {
  std::string file = downloaded("BTCUSDT_1M.csv");
  WatchedBuffer written;
  std::ostream out(&written);
  env.console = std::make_shared<Console>(out, out);
  std::optional<FileLock> held;
  // Taken before the thread starts, so remember is certain to find the lock held.
  held.emplace(*FileLock::take(lockFileFor(env.stateFile())));
  std::thread get([&] { EXPECT_TRUE(remember(env, file, {"BTCUSDT_1M", "", "utc", ""})); });
  // EXPECT rather than ASSERT: returning here would destroy a joinable std::thread, which
  // terminates the program.
  EXPECT_TRUE(written.waitFor("Waiting for another copy of the program to finish with sent.json…\n"));
  // Must come before join, or the two threads would wait for each other.
  held.reset();
  get.join();
  EXPECT_EQ(loadState(env).at(file).opts.name, "BTCUSDT_1M");
}

// A sent.json larger than any of ours reads as empty, and the loop says why it sends again.
TEST_F(Keeper, ASentJsonTooLargeReadsAsEmptyWithAProblem) {
  ASSERT_TRUE(saveState(env, {{"a.csv", {1, 1, {}}}}));
  // One byte past the limit, 536,870,913 in all. The valid JSON stays at the front and the rest is
  // filled with zeros, so size is checked against otherwise real content.
  fs::resize_file(env.stateFile(), (512ull << 20) + 1);
  std::string problem;
  EXPECT_TRUE(keeper.load(env, &problem).empty());
  EXPECT_EQ(problem,
            "sent.json: the file is over 512 MB, so it isn't read; the files it names are sent again");
  EXPECT_TRUE(loadState(env).empty());
}

TEST_F(Keeper, RememberSaysWhySentJsonCantBeSaved) {
  std::string file = downloaded("BTCUSDT_1M.csv");
  ASSERT_TRUE(makeDirs(env.stateFile()));
  auto kept = remember(env, file, {"BTCUSDT_1M", "", "utc", ""});
  // Here the file exists but its record can't be stored, which is an error, unlike a missing file,
  // which remember accepts.
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().message, "couldn't save sent.json: Is a directory");
}

}  // namespace
}  // namespace vc

#include "sync/sent_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/sync_test_env.h"

namespace vc {
namespace {

TEST(SentState, WritesTheFileFormat) {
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

TEST(SentState, ReadsKeysInAnyCaseAndDamageAsEmpty) {
  auto state = decodeState(R"({"p": {"SIZE": 5, "Mod": 7, "OPTS": {"name": "x", "ZONE": "NY+7"}},
                               "q": 3, "r": {"size": "big"}})");
  EXPECT_EQ(state.size(), 2u);
  EXPECT_EQ(state["p"], (sentFile{5, 7, {"x", "NY+7", "", ""}}));
  EXPECT_EQ(state["r"], sentFile{});
  for (const char* damaged : {"", "{", "[1,2]", "{\"p\": {\"size\": 5}", "\x00\xff"}) {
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
  remember(env, file, {"BTCUSDT_1h", "", "utc", ""});
  remember(env, dir / "missing.csv", {});

  sentState state = loadState(env);
  ASSERT_EQ(state.size(), 2u);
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
  env.configDir = fs::path(dir.path()) / "no" / "such" / "folder";
  saveState(env, {{"a", {}}});
  EXPECT_TRUE(loadState(env).empty());
}

}  // namespace
}  // namespace vc

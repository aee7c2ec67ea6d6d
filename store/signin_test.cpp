/*
 * Checks the sign-in record on disk, its JSON form and the choice of token. Tests that touch the
 * file work in an IsolatedUser's folders and go through store and loadSaved, sometimes altering
 * the sealed bytes in between. The decoding and token rules are tested on plain values, with a
 * fixed time in place of the clock.
 */
#include "store/signin.h"

#include <gtest/gtest.h>

#include "platform/protect.h"
#include "testing/service_env.h"

namespace vc {
namespace {

TEST(SignInRecord, RoundTripsAllFields) {
  testing::IsolatedUser user;
  Env env = user.env("https://velmoracharts.com");
  // The quotes in the password test the JSON escaping, and the empty secret must come back as a
  // key with an empty value, not vanish.
  Saved record{"tok-123",
               "https://velmoracharts.com",
               "Ana Trader",
               1767225600,
               {{"mt5_password", "p@ss \"x\""}, {"binance_key", "k"}, {"empty", ""}}};
  ASSERT_TRUE(store(env, record));
  EXPECT_EQ(loadSaved(env), record);
  // A finished store leaves no temporary file beside the record.
  auto left = listDir(env.configDir);
  ASSERT_TRUE(left);
  for (const auto& entry : *left) EXPECT_FALSE(entry.name.ends_with(".tmp")) << entry.name;
}

TEST(SignInRecord, FileHoldsNoSecretInTheClear) {
  testing::IsolatedUser user;
  Env env = user.env("https://velmoracharts.com");
  ASSERT_TRUE(
      store(env, {"very-secret-token", "https://velmoracharts.com", "", 0, {{"mt5_password", "hunter2"}}}));
  auto bytes = readFile(env.secretFile());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->find("very-secret-token"), std::string::npos);
  EXPECT_EQ(bytes->find("hunter2"), std::string::npos);
}

TEST(SignInRecord, MissingDamagedOrForeignFileReadsAsEmpty) {
  testing::IsolatedUser user;
  Env env = user.env("https://velmoracharts.com");
  EXPECT_EQ(loadSaved(env), Saved{});

  ASSERT_TRUE(store(env, {"tok", "https://velmoracharts.com", "", 0, {{"oanda", "o"}}}));
  auto sealed = readFile(env.secretFile());
  ASSERT_TRUE(sealed);
  std::string damaged = *sealed;
  // XOR with a nonzero value is sure to change the byte, so the protection has to notice the
  // damage.
  damaged[damaged.size() / 2] ^= 0x5a;
  ASSERT_TRUE(writeFileAtomic(env.secretFile(), damaged));
  EXPECT_EQ(loadSaved(env), Saved{});
  // Valid JSON that was never sealed must not be accepted as a record: unprotecting it fails
  // first.
  ASSERT_TRUE(writeFileAtomic(env.secretFile(), "{\"token\":\"plain\"}"));
  EXPECT_EQ(loadSaved(env), Saved{});
}

TEST(SignInRecord, DecodingKeepsWhatCameBeforeABadField) {
  // The number in "name" stops the reading, so the valid "expires" after it stays at 0.
  Saved record = decodeSaved(R"({"token":"t","server":"s","name":5,"expires":9})");
  EXPECT_EQ(record.token, "t");
  EXPECT_EQ(record.server, "s");
  EXPECT_EQ(record.expires, 0);
  EXPECT_TRUE(decodeSaved(R"({"keys":null})").keys.empty());
  EXPECT_EQ(encodeSaved({"t", "", "", 0, {}}), R"({"token":"t"})");
  // Keys are written in sorted order, "a" before "b", and an empty secret is kept although empty
  // top-level fields are left out.
  EXPECT_EQ(encodeSaved({"t", "s", "n", 5, {{"b", ""}, {"a", "1"}}}),
            R"({"token":"t","server":"s","name":"n","expires":5,"keys":{"a":"1","b":""}})");
}

// The margin is 60 seconds: an expiry of now + 61 leaves 1 second after it and passes, while now +
// 59 falls short by 1. An expiry of 0 skips the check, and a token from the environment wins even
// over an empty record.
TEST(SignInToken, Rules) {
  const std::string server = "https://velmoracharts.com";
  const std::int64_t now = 1'800'000'000;
  struct Case {
    const char* what;
    Saved record;
    std::string fromEnvironment;
    std::string want;  // the token, or the error text
  } cases[] = {
      {"signed in", {"tok", server, "", now + 61, {}}, "", "tok"},
      {"no expiry known", {"tok", server, "", 0, {}}, "", "tok"},
      {"runs out within the minute", {"tok", server, "", now + 59, {}}, "", std::string(kSignInRunOut)},
      {"no token", {"", server, "", 0, {}}, "", std::string(kNotSignedIn)},
      {"another server", {"tok", "https://other.example", "", 0, {}}, "", std::string(kNotSignedIn)},
      {"environment wins", {}, "env-token", "env-token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = tokenOf(c.record, server, c.fromEnvironment, now);
    // Token and error text share one column, so a wrong outcome shows up as a differing string.
    EXPECT_EQ(got ? *got : got.error().message, c.want);
  }
}

TEST(SignInToken, EnvironmentTokenNeedsNoFile) {
  testing::IsolatedUser user;
  Env env = user.env("https://velmoracharts.com");
  // No file exists yet, so the empty record leads to the not-signed-in error.
  EXPECT_EQ(token(env).error().message, kNotSignedIn);
  env.token = "from-env";  // VELMORA_CHARTS_TOKEN, as newEnv reads it
  EXPECT_EQ(token(env).value(), "from-env");
}

}  // namespace
}  // namespace vc

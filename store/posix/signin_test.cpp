// The sign-in record under this system's own per-user protection.
#include "store/signin.h"

#include <gtest/gtest.h>

#include "testing/service_env.h"

namespace vc {
namespace {

TEST(SignInRecordPosix, OwnerOnlyAndUnreadableForAnotherUser) {
  testing::IsolatedUser user;
  Env env = user.env("https://velmoracharts.com");
  ASSERT_TRUE(store(env, {"tok", "https://velmoracharts.com", "", 0, {{"oanda", "o"}}}));
  EXPECT_EQ((fs::status(env.secretFile()).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);

  // Another user: the same bytes under someone else's protection key.
  testing::TempDir other;
  user.vars().set("XDG_DATA_HOME", other.path());
  EXPECT_EQ(loadSaved(env), Saved{});
}

}  // namespace
}  // namespace vc

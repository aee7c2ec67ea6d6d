// The sign-in record under this system's own per-user protection.
#include "store/signin.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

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

// Windows of one user changing the record at once, from its first use on (no protection key
// yet): every change lands, none fails.
TEST(SignInRecordPosix, WritersInSeveralProcessesAtOnceEachKeepTheirChange) {
  testing::IsolatedUser user;
  Env env = user.env("https://velmoracharts.com");
  constexpr int kWriters = 6, kRounds = 5;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    pid_t child = ::fork();
    if (child == 0) {
      bool ok = true;
      for (int round = 0; round < kRounds; ++round)
        ok = ok && updateSaved(env, [&](Saved& record) {
                     record.keys["w" + std::to_string(writer) + "r" + std::to_string(round)] = "x";
                   }).has_value();
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(loadSaved(env).keys.size(), static_cast<std::size_t>(kWriters * kRounds));
}

}  // namespace
}  // namespace vc

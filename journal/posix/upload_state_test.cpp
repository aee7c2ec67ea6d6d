/*
 * Checks on POSIX that saveJournalState leaves journal-sent.json readable and writable by its
 * owner, with no permissions for anyone else.
 */
#include <gtest/gtest.h>

#include "journal/upload.h"
#include "testing/run_program.h"

namespace vc {
namespace {

TEST(JournalStatePosix, SavedOwnerOnly) {
  testing::TempDir home;
  Env env;
  env.configDir = home.path();
  saveJournalState(env, {{"mt5:1@S", {{"10", "00112233aabbccdd"}}}});
  EXPECT_EQ(fs::status(env.journalStateFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace vc

#include <gtest/gtest.h>

#include "engine/unpack.h"
#include "testing/engine_test_env.h"
#include "testing/fake_node_dist.h"
#include "testing/run_program.h"

namespace vc {
namespace {

// A file of the unpacked engine replaced by a link to one with the same content elsewhere:
// what the link points at may change at any time, so the engine is unpacked again.
TEST(EngineCodeLinks, AFileMadeALinkIsUnpackedAgain) {
  testing::TempDir home;
  Env env = engineTestEnv(home.path());
  std::string archive =
      testing::makeArchive(testing::ArchiveKind::TarGz, {{"server.js", "v1"}, {"lib/app.js", "app"}});
  auto folder = engineCode(env, archive);
  ASSERT_TRUE(folder) << folder.error().message;
  fs::path outside = fs::path(home.path()) / "outside.js";
  ASSERT_TRUE(writeFileAtomic(outside, "app"));
  fs::remove(*folder / "lib" / "app.js");
  fs::create_symlink(outside, *folder / "lib" / "app.js");
  fs::create_directory_symlink(home.path(), *folder / "more");

  auto again = engineCode(env, archive);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(fs::symlink_status(*folder / "lib" / "app.js").type(), fs::file_type::regular);
  EXPECT_FALSE(fs::exists(fs::symlink_status(*folder / "more")));
  EXPECT_TRUE(fs::exists(outside));
}

}  // namespace
}  // namespace vc

#include "sync/folder_settings.h"

#include <gtest/gtest.h>

#include "testing/sync_test_env.h"

namespace vc {
namespace {

TEST(FolderOpts, CreatesTheTemplateWithWindowsLineEnds) {
  testing::TempDir dir;
  Env env = tempEnv(dir);
  UploadOpts opts = folderOpts(env);
  EXPECT_EQ(opts.name, "");
  EXPECT_EQ(opts.zone, "UTC");
  EXPECT_EQ(opts.session, "ny");
  EXPECT_EQ(opts.shift, "0");
  auto text = readFile(env.dataDir / "settings.txt");
  ASSERT_TRUE(text);
  EXPECT_TRUE(
      text->starts_with("# Velmora Charts for Windows: how CSV files saved in this folder are read.\r\n"));
  EXPECT_NE(text->find("\r\nzone=UTC\r\n"), std::string::npos);
  EXPECT_NE(text->find("\r\nsession=ny\r\n"), std::string::npos);
  EXPECT_TRUE(text->ends_with("\r\nshift=0\r\n"));
  EXPECT_EQ(text->find("\n\n"), std::string::npos);  // every LF has its CR
}

TEST(FolderOpts, NeverReplacesASettingsFileItCannotRead) {
  testing::TempDir dir;
  Env env = tempEnv(dir);
  // A folder in its place reads as unreadable for root too.
  fs::create_directory(env.dataDir / "settings.txt");
  ASSERT_TRUE(writeFileAtomic(env.dataDir / "settings.txt" / "keep", "x"));
  EXPECT_EQ(folderOpts(env).zone, "UTC");
  EXPECT_TRUE(fileExists(env.dataDir / "settings.txt" / "keep"));
}

TEST(FolderSettings, ReadsKeysAsTheUserTypedThem) {
  UploadOpts opts = parseFolderSettings(
      "# zone=Asia/Tokyo\r\n  Session = UTC \r\nzone\r\nZone = NY+7\r\nzone = Europe/London\r\nshift= "
      "0.00008\r\n"
      "other=1\r\n");
  EXPECT_EQ(opts.zone, "Europe/London");
  EXPECT_EQ(opts.session, "utc");
  EXPECT_EQ(opts.shift, "0.00008");
  EXPECT_EQ(parseFolderSettings("shift=\n").shift, "");
  EXPECT_EQ(parseFolderSettings("zone=A\n" + std::string(70000, 'x') + "\nzone=B\n").zone, "A");
}

}  // namespace
}  // namespace vc

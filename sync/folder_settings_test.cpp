/*
 * Checks how settings.txt becomes upload options: the template written for a missing file, the
 * defaults used when the file can't be read, and the parsing of single lines. Most tests go
 * through folderOpts on a temporary data folder. The size test also runs a syncer, because the ✗
 * line is printed by candidates and not by the reading itself.
 */
#include "sync/folder_settings.h"

#include <gtest/gtest.h>

#include <sstream>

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
  // If the template were written over the folder, this file would be lost. It isn't, because the
  // template is written only when nothing exists at that path.
  ASSERT_TRUE(writeFileAtomic(env.dataDir / "settings.txt" / "keep", "x"));
  EXPECT_EQ(folderOpts(env).zone, "UTC");
  EXPECT_TRUE(fileExists(env.dataDir / "settings.txt" / "keep"));
}

// A settings.txt of gigabytes is no settings file: none of it is read, it stays as it is,
// and one ✗ line says so.
TEST(FolderOpts, AFileTooLargeIsNotReadAndSaidOnce) {
  testing::TempDir dir;
  Env env = tempEnv(dir);
  fs::path path = env.dataDir / "settings.txt";
  ASSERT_TRUE(writeFileAtomic(path, "zone=NY+7\n"));
  fs::resize_file(path, kSettingsFileLimit + 1);  // zeros that take no room on the disk
  std::ostringstream lines;
  env.console = std::make_shared<Console>(lines, lines);
  syncer loop(env);
  // Both passes meet the same problem; sayOnce keeps the second one silent.
  for (int pass = 0; pass < 2; ++pass) (void)loop.candidates();
  // The file still begins with zone=NY+7, so UTC shows that not even its start is used.
  EXPECT_EQ(folderOpts(env).zone, "UTC");
  EXPECT_EQ(fs::file_size(path), kSettingsFileLimit + 1);
  std::string said = lines.str();
  EXPECT_TRUE(said.ends_with(
      "  ✗ settings.txt: the file is over 64 KB, so it isn't read; files are sent as zone UTC, session ny, "
      "shift 0\n"))
      << said;
  // Equal first and last positions mean a single ✗; that there is one at all follows from the
  // check above.
  EXPECT_EQ(said.find("✗"), said.rfind("✗")) << "once";

  ASSERT_TRUE(writeFileAtomic(path, "zone=NY+7\n"));
  // The folder holds only settings.txt, which isCSV leaves out.
  EXPECT_EQ(loop.candidates().size(), 0u);
  EXPECT_EQ(folderOpts(env).zone, "NY+7");
}

TEST(FolderSettings, ReadsKeysAsTheUserTypedThem) {
  // The commented zone and the one without an equals sign are skipped, and of the two left the
  // last wins. Session is lower-cased, while zone keeps its letter case.
  UploadOpts opts = parseFolderSettings(
      "# zone=Asia/Tokyo\r\n  Session = UTC \r\nzone\r\nZone = NY+7\r\nzone = Europe/London\r\nshift= "
      "0.00008\r\n"
      "other=1\r\n");
  EXPECT_EQ(opts.zone, "Europe/London");
  EXPECT_EQ(opts.session, "utc");
  EXPECT_EQ(opts.shift, "0.00008");
  // An empty value replaces the default 0 instead of leaving it in place.
  EXPECT_EQ(parseFolderSettings("shift=\n").shift, "");
  // 70000 characters exceed the limit of 65536 for a line, so reading ends there and zone=B is
  // never reached.
  EXPECT_EQ(parseFolderSettings("zone=A\n" + std::string(70000, 'x') + "\nzone=B\n").zone, "A");
}

}  // namespace
}  // namespace vc

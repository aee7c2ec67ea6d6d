/*
 * Checks the unpacking of the engine from the name of a single entry up to the finished folder.
 * The first tests give cleanEntryName and untar names that climb out, name a drive or are
 * absolute, and then a damaged archive. The EngineCode tests call engineCode on a home folder of
 * their own: an untouched engine is reused, a changed one is restored, and another archive gets
 * its own folder. The last one uses the archive this build carries, so it passes only in a build
 * that has it.
 */
#include "engine/unpack.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/engine_test_env.h"
#include "testing/fake_node_dist.h"
#include "testing/run_program.h"

namespace vc {
namespace {

using testing::ArchiveFile;
using testing::ArchiveKind;
using testing::makeArchive;

TEST(EngineArchiveNames, StayInsideTheTargetFolder) {
  struct Case {
    std::string name;
    std::optional<std::string> clean;
  } cases[] = {
      {"server.js", "server.js"},
      {"lib/app.js", "lib/app.js"},
      {"a/./b", "a/b"},
      {"./server.js", "server.js"},
      {"a//b/", "a/b"},
      {"a\\b", "a/b"},
      {"a/../b", "b"},
      {"../evil.txt", std::nullopt},
      {"a/../../evil.txt", std::nullopt},
      {"..\\evil.txt", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\x", std::nullopt},
      {"C:\\x", std::nullopt},
      {"C:x", std::nullopt},
      {"lib/app.js:stream", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cleanEntryName(c.name), c.clean);
  }
}

TEST(Untar, WritesFilesAndFoldersAndSkipsWhatClimbsOut) {
  testing::TempDir dir;
  fs::path target = fs::path(dir.path()) / "out";
  // The fourth field marks a folder and the fifth gives a link's target. "lib/" and "empty/" hold
  // no files here, so they exist afterwards only if untar makes folders for their own entries.
  std::string archive = makeArchive(ArchiveKind::TarGz, {
                                                            {"server.js", "main"},
                                                            {"lib/", "", false, true},
                                                            {"a/./b", "dotted"},
                                                            {"empty/", "", false, true},
                                                            {"../evil.txt", "evil"},
                                                            {"C:\\x", "drive"},
                                                            {"/tmp/absolute-evil.txt", "evil"},
                                                            {"link", "", false, false, "/etc/passwd"},
                                                        });
  ASSERT_TRUE(untar(archive, target));
  EXPECT_EQ(*readFile(target / "server.js"), "main");
  EXPECT_EQ(*readFile(target / "a" / "b"), "dotted");
  EXPECT_TRUE(fs::is_directory(target / "empty"));
  EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "evil.txt"));
  // On Linux "C:\x" is an ordinary file name, so its absence shows that the name check refused it
  // and not the file system.
  EXPECT_FALSE(fs::exists(target / "C:\\x"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "link")));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(target)) names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted before the comparison. The
  // exact list also catches an unexpected extra; "a" is there only because "a/b" needed it.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "empty", "lib", "server.js"}));
}

TEST(Untar, ADamagedArchiveIsAnError) {
  testing::TempDir dir;
  std::string archive = makeArchive(ArchiveKind::TarGz, {{"server.js", std::string(100000, 'x')}});
  // Half of the compressed bytes can't reach the end of the gzip stream, which must come back as
  // an error, not as a shorter file.
  archive.resize(archive.size() / 2);
  EXPECT_FALSE(untar(archive, fs::path(dir.path()) / "out"));
}

class EngineCode : public ::testing::Test {
 protected:
  testing::TempDir home_;
  Env env_ = engineTestEnv(home_.path());
  std::string archive_ = makeArchive(ArchiveKind::TarGz, {{"server.js", "v1"}, {"lib/app.js", "app"}});
};

TEST_F(EngineCode, UnpacksOnceIntoAFolderNamedByTheArchivesHash) {
  auto folder = engineCode(env_, archive_);
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(folder->filename().string(), engineFolderName(archive_));
  EXPECT_EQ(folder->parent_path(), env_.engineDir());
  // "vx-" and 12 digits make 15 characters.
  EXPECT_EQ(engineFolderName(archive_).size(), 15u);
  EXPECT_EQ(*readFile(*folder / "lib" / "app.js"), "app");
  EXPECT_FALSE(fs::exists(folder->string() + ".part"));

  // The second start finds the engine as it was unpacked and unpacks nothing.
  auto unpackedAt = statPath(*folder / "server.js").mtimeNs;
  auto again = engineCode(env_, archive_);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *folder);
  // An equal modification time shows that the file wasn't written again; its content would be the
  // same either way.
  EXPECT_EQ(statPath(*folder / "server.js").mtimeNs, unpackedAt);
}

// The data folder may be synced from other PCs: whatever was changed there, the engine that
// runs is the one this build carries.
TEST_F(EngineCode, AChangedEngineIsUnpackedAgain) {
  auto folder = engineCode(env_, archive_);
  ASSERT_TRUE(folder) << folder.error().message;
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"a file changed", [&] { ASSERT_TRUE(writeFileAtomic(*folder / "lib" / "app.js", "evil()")); }},
      {"a file gone", [&] { fs::remove(*folder / "lib" / "app.js"); }},
      // require("./lib/config") would load a file "lib/config" before "lib/config.js".
      {"a file added", [&] { ASSERT_TRUE(writeFileAtomic(*folder / "lib" / "app", "evil()")); }},
      {"a folder added", [&] { fs::create_directories(*folder / "node_modules"); }},
  };
  // The changes are made in turn to the same folder, so each relies on engineCode having repaired
  // the one before. The checks cover what the whole list touches, whichever change was just made.
  for (const auto& [change, make] : changes) {
    SCOPED_TRACE(change);
    make();
    auto again = engineCode(env_, archive_);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *folder);
    EXPECT_EQ(readFile(*folder / "lib" / "app.js").value_or(""), "app");
    EXPECT_FALSE(fs::exists(*folder / "lib" / "app"));
    EXPECT_FALSE(fs::exists(*folder / "node_modules"));
    EXPECT_EQ(readFile(*folder / "server.js").value_or(""), "v1");
  }
}

TEST_F(EngineCode, ANewBuildGetsItsOwnFolderAndALeftoverPartIsReplaced) {
  auto first = engineCode(env_, archive_);
  ASSERT_TRUE(first);
  std::string next = makeArchive(ArchiveKind::TarGz, {{"server.js", "v2"}});
  // Imitates a run that was stopped halfway: its part folder holds "stale", which would travel
  // into the finished folder with the rename if engineCode didn't clear it first.
  fs::path part = env_.engineDir() / (engineFolderName(next) + ".part");
  fs::create_directories(part / "stale");
  auto second = engineCode(env_, next);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(*readFile(*second / "server.js"), "v2");
  EXPECT_FALSE(fs::exists(*second / "stale"));
  EXPECT_FALSE(fs::exists(part));
  EXPECT_TRUE(fs::exists(*first / "server.js"));  // older builds' folders stay
}

TEST_F(EngineCode, ABuildWithoutTheEngineSaysSo) {
  auto folder = engineCode(env_, "");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "this build of the app doesn't include the data engine");
}

TEST_F(EngineCode, TheCarriedArchiveHoldsTheEngine) {
  auto folder = engineCode(env_);
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_TRUE(fs::exists(*folder / "server.js"));
  EXPECT_TRUE(fs::exists(*folder / "lib" / "app.js"));
  // The carried archive must not bring a "data" folder along.
  EXPECT_FALSE(fs::exists(*folder / "data"));
}

}  // namespace
}  // namespace vc

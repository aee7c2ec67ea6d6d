// Links (symbolic links and other reparse points) inside a folder are never followed.
#include "platform/opened_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

namespace vc {
namespace {

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

class FolderLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vc-folder-" + uniqueTempName("links"));
    fs::create_directories(dir_ / "elsewhere");
    std::ofstream(dir_ / "elsewhere" / "notes.txt") << "keep me";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Windows lets an ordinary user make links only in developer mode, and Wine may answer
  // that it made one without a reparse point to show for it: then the test is skipped.
  bool link(const fs::path& name, const fs::path& target, bool folder) {
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (!::CreateSymbolicLinkW(name.c_str(), target.c_str(), flags)) return false;
    DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }

  fs::path dir_;
};

TEST_F(FolderLinks, ALinkedFolderAndALinkedFileAreRefused) {
  if (!link(dir_ / "orders", dir_ / "elsewhere", true)) GTEST_SKIP() << "this system makes no symbolic links";
  bool linked = false;
  EXPECT_FALSE(Folder::open(dir_ / "orders", &linked));
  EXPECT_TRUE(linked);

  fs::create_directories(dir_ / "results");
  if (!link(dir_ / "results" / "aaaa0001.txt", dir_ / "elsewhere" / "notes.txt", false))
    GTEST_SKIP() << "this system makes no symbolic links to files";
  auto folder = Folder::open(dir_ / "results");
  ASSERT_TRUE(folder);
  auto entries = folder->list();
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_TRUE((*entries)[0].status.isLink);
  EXPECT_FALSE(folder->read("aaaa0001.txt", 100).read());
  ASSERT_TRUE(folder->remove("aaaa0001.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "elsewhere" / "notes.txt"));
}

}  // namespace
}  // namespace vc

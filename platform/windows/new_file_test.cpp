// Files created new, never through a link or a junction.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/fs.h"

namespace vc {
namespace {

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

class CreateNew : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vc-new-file-" + uniqueTempName("x", "").filename().string());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Windows lets an ordinary user make links only in developer mode, and Wine may answer
  // that it made one without a reparse point to show for it.
  bool link(const fs::path& name, const fs::path& target) {
    if (!::CreateSymbolicLinkW(name.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
      return false;
    DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }
  fs::path dir_;
};

TEST_F(CreateNew, FailsOnAFileAtTheNameAndMakesANewOne) {
  fs::path taken = dir_ / "taken.txt";
  ASSERT_TRUE(writeFileAtomic(taken, "keep"));
  EXPECT_FALSE(FileWriter::createNew(taken));
  EXPECT_EQ(*readFile(taken), "keep");
  auto made = FileWriter::createNew(dir_ / "new.txt");
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->write("fresh"));
  ASSERT_TRUE(made->close());
  EXPECT_EQ(*readFile(dir_ / "new.txt"), "fresh");
}

TEST_F(CreateNew, NeverWritesThroughALink) {
  fs::path target = dir_ / "important.txt";
  ASSERT_TRUE(writeFileAtomic(target, "my notes"));
  if (!link(dir_ / "VICTIM.csv.part", target)) GTEST_SKIP() << "this system makes no symbolic links";
  if (!link(dir_ / "dangling", dir_ / "nowhere")) GTEST_SKIP() << "this system makes no symbolic links";
  EXPECT_FALSE(FileWriter::createNew(dir_ / "VICTIM.csv.part"));
  EXPECT_FALSE(FileWriter::createNew(dir_ / "dangling"));
  EXPECT_EQ(*readFile(target), "my notes");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << "a link's target is never created";
}

TEST(ProcessAlive, ThisOneRunsAndAnEndedOneDoesNot) {
  EXPECT_TRUE(processAlive(thisProcessId()));
  EXPECT_FALSE(processAlive(4194305));  // Windows' numbers are multiples of 4
  EXPECT_FALSE(processAlive(0));
}

}  // namespace
}  // namespace vc

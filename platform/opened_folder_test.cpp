// Bounded reads and whole-file writes inside an opened folder, on every platform.
#include "platform/opened_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vc {
namespace {

// Gives each test an empty "orders" folder inside a temporary folder of its own, removed with
// everything in it afterwards.
class FolderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unique part of the name keeps test processes running side by side out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("vc-folder-" + uniqueTempName("test"));
    fs::create_directories(dir_ / "orders");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(FolderFiles, ReadsStopAtTheLimitAndWritesLeaveNoTemporary) {
  auto folder = Folder::open(dir_ / "orders");
  ASSERT_TRUE(folder) << folder.error().message;
  ASSERT_TRUE(folder->writeAtomic("exact.txt", std::string(100, 'a')));
  ASSERT_TRUE(folder->writeAtomic("over.txt", std::string(100, 'a')));
  ASSERT_TRUE(folder->writeAtomic("over.txt", std::string(101, 'b')));  // replaced whole

  BoundedRead exact = folder->read("exact.txt", 100);
  ASSERT_TRUE(exact.read()) << exact.problem;
  EXPECT_EQ(exact.bytes, std::string(100, 'a'));
  // With a limit of 100, the 101 bytes are the smallest refusal; the size is still reported though
  // the bytes are not.
  BoundedRead over = folder->read("over.txt", 100);
  EXPECT_EQ(over.outcome, BoundedRead::Outcome::TooLarge);
  EXPECT_EQ(over.size, 101u);
  EXPECT_EQ(over.problem, "the file is over 100 bytes");
  // The limit itself is allowed: the same 101 bytes are read once the limit is 101.
  EXPECT_EQ(readBounded(dir_ / "orders" / "over.txt", 101).bytes, std::string(101, 'b'));
  EXPECT_EQ(folder->read("missing.txt", 100).outcome, BoundedRead::Outcome::Unreadable);
  EXPECT_EQ(readBounded(dir_ / "orders", 100).outcome, BoundedRead::Outcome::Unreadable) << "a folder";

  // Three writes went to two names, so a third entry could only be a leftover. The list is sorted
  // by name, which puts "exact.txt" first.
  auto entries = folder->list();
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u) << "no temporary file is left";
  EXPECT_EQ((*entries)[0].name, "exact.txt");
  EXPECT_FALSE((*entries)[0].status.isLink);
  ASSERT_TRUE(folder->remove("exact.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "orders" / "exact.txt"));
  EXPECT_FALSE(Folder::open(dir_ / "orders" / "over.txt")) << "a file is not a folder";
}

TEST_F(FolderFiles, SizesReadAsPeopleSayThem) {
  EXPECT_EQ(sizeText(64 * 1024), "64 KB");
  EXPECT_EQ(sizeText(4 * 1024 * 1024), "4 MB");
  // 524288 is 512 * 1024, less than one megabyte, so it falls to the KB line.
  EXPECT_EQ(sizeText(524288), "512 KB");
  EXPECT_EQ(tooLargeText(64 * 1024 * 1024), "the file is over 64 MB");
}
TEST_F(FolderFiles, TemporaryNamesAreTheWritersOwn) {
  // Both names come from one process for the same file, so only the count in them can differ.
  std::string first = uniqueTempName("a.txt"), second = uniqueTempName("a.txt");
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.starts_with("a.txt.") && first.ends_with(".tmp")) << first;
}

}  // namespace
}  // namespace vc

// Files on disk through the platform interface: the same tests on both systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "platform/fs.h"
#include "testing/run_program.h"

namespace vc {
namespace {

// The order of the two members matters: dir_ is initialised from temp_, so temp_ must be declared
// first.
class Files : public ::testing::Test {
 protected:
  testing::TempDir temp_;
  fs::path dir_ = temp_.path();
};

TEST_F(Files, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  fs::path file = dir_ / "sent.json";
  ASSERT_TRUE(writeFileAtomic(file, "old", Access::OwnerOnly));
  ASSERT_TRUE(writeFileAtomic(file, "new whole file", Access::OwnerOnly));
  // The second text is longer than the first and must stand alone, with nothing of "old" before or
  // after it.
  EXPECT_EQ(*readFile(file), "new whole file");
  EXPECT_EQ(listDir(dir_)->size(), 1u);  // no temporary file left
}

// Each writer has a temporary file of its own: writers at once all land whole, none fails.
TEST_F(Files, WritersAtOnceEachLandWhole) {
  fs::path file = dir_ / "signin.dat";
  std::vector<std::string> texts;
  // Eight texts of 200000 bytes, each of one letter from 'a' to 'h', so a file mixed from two
  // writers would equal none of them.
  for (int i = 0; i < 8; ++i) texts.push_back(std::string(200000, static_cast<char>('a' + i)));
  for (Access access : {Access::OwnerOnly, Access::Default}) {
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    for (const std::string& text : texts)
      writers.emplace_back([&, text] {
        for (int round = 0; round < 10; ++round)
          if (!writeFileAtomic(file, text, access)) ++failed;
      });
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failed, 0);
    // Which writer comes last is open, so any one of the whole texts is right.
    EXPECT_NE(std::find(texts.begin(), texts.end(), *readFile(file)), texts.end());
    // Eight writers with ten rounds each make 80 writes, and still only the target may be left in
    // the folder.
    EXPECT_EQ(listDir(dir_)->size(), 1u);
  }
}

TEST_F(Files, LockFileExcludesASecondHolderUntilReleased) {
  fs::path lockFile = lockFileFor(dir_ / "sent.json");
  EXPECT_EQ(lockFile, dir_ / "sent.json.lock");
  {
    auto first = FileLock::take(lockFile);
    ASSERT_TRUE(first) << first.error().message;
    // The lock must hold off a second taker in the same process too; this one gives up after about
    // 50 ms.
    auto second = FileLock::take(lockFile, std::chrono::milliseconds(50));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "another copy of the program has held sent.json.lock too long");
  }
  // The end of the block destroyed `first`. A wait of 0 allows a single try, so this passes only
  // if the lock was free by then.
  EXPECT_TRUE(FileLock::take(lockFile, std::chrono::milliseconds(0)));
}

TEST_F(Files, ListingIsSortedWithStatus) {
  // Written out of name order, so that the sorted result can't simply be the order of creation.
  ASSERT_TRUE(writeFileAtomic(dir_ / "b.csv", "12345"));
  ASSERT_TRUE(writeFileAtomic(dir_ / "a.csv", "1"));
  ASSERT_TRUE(makeDirs(dir_ / "c"));
  auto entries = listDir(dir_);
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "a.csv");
  EXPECT_EQ((*entries)[1].status.size, 5u);
  EXPECT_TRUE((*entries)[2].status.isDir);
  EXPECT_GT((*entries)[1].status.mtimeNs, 0);
  // The listing and the single status call must give the same time to the nanosecond, though they
  // may get it in different ways.
  EXPECT_EQ((*entries)[1].status.mtimeNs, statPath(dir_ / "b.csv").mtimeNs);
  // Within a day of now: the time is counted from the Unix epoch on both systems.
  EXPECT_NEAR(static_cast<double>((*entries)[1].status.mtimeNs) / 1e9,
              static_cast<double>(std::time(nullptr)), 86400);
  // From offset 1, at most 2 bytes of "12345" are "23".
  EXPECT_EQ(*readFileRange(dir_ / "b.csv", 1, 2), "23");
  // Offset 9 lies past the 5 bytes: that is an empty text, not an error.
  EXPECT_EQ(*readFileRange(dir_ / "b.csv", 9, 2), "");
  EXPECT_EQ(readFile(dir_ / "c").error().message, "read " + (dir_ / "c").string() + ": is a directory");
  EXPECT_FALSE(listDir(dir_ / "missing"));
}

TEST_F(Files, MoveWithoutReplacingClaimsOnce) {
  ASSERT_TRUE(writeFileAtomic(dir_ / "order.txt", "buy"));
  ASSERT_TRUE(writeFileAtomic(dir_ / "taken.txt", "other"));
  // The target's name is taken, so the move fails and touches neither file: taken.txt keeps its
  // text, and order.txt is still there for the next move.
  EXPECT_FALSE(moveNoReplace(dir_ / "order.txt", dir_ / "taken.txt"));
  EXPECT_EQ(*readFile(dir_ / "taken.txt"), "other");
  ASSERT_TRUE(moveNoReplace(dir_ / "order.txt", dir_ / "claimed.txt"));
  EXPECT_EQ(*readFile(dir_ / "claimed.txt"), "buy");
  // The first claim took the source away, so a later taker fails even though its own target name
  // is free.
  auto again = moveNoReplace(dir_ / "order.txt", dir_ / "claimed-2.txt");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().message.starts_with("move " + (dir_ / "order.txt").string() + " "))
      << again.error().message;
}

TEST_F(Files, FoldersWithParentsAndAFileInTheWay) {
  ASSERT_TRUE(makeDirs(dir_ / "a" / "b" / "c"));
  EXPECT_TRUE(dirExists(dir_ / "a" / "b" / "c"));
  ASSERT_TRUE(writeFileAtomic(dir_ / "f", "file"));
  // "f" is a plain file and can't become a parent folder, so making "f/sub" must fail rather than
  // replace it.
  auto made = makeDirs(dir_ / "f" / "sub");
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().message.starts_with("mkdir ")) << made.error().message;
}

}  // namespace
}  // namespace vc

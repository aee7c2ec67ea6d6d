#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "platform/watch.h"

namespace vc {
namespace {

long maxQueuedEvents() {
  long limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  return limit;
}

struct WatchedTempFolder {
  WatchedTempFolder() {
    char pattern[] = "/tmp/vc-watch-XXXXXX";
    dir = ::mkdtemp(pattern);
    std::ofstream(dir / "a.csv") << "a";
    auto opened = FolderWatcher::open();
    EXPECT_TRUE(opened);
    watcher.emplace(std::move(*opened));
    EXPECT_TRUE(watcher->add(dir));
  }
  ~WatchedTempFolder() {
    watcher.reset();
    fs::remove_all(dir);
  }
  fs::path dir;
  std::optional<FolderWatcher> watcher;
};

TEST(FolderWatchInotify, BothTimesSetAsACopyKeepingThemDoesAreAChange) {
  WatchedTempFolder folder;
  // Setting both times is an attribute change to inotify, where the modification time alone
  // is a write.
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder.dir / "a.csv").c_str(), times, 0), 0);
  FolderChanges seen = folder.watcher->wait(std::chrono::milliseconds(5000));
  ASSERT_EQ(seen.changed.size(), 1u);
  EXPECT_EQ(seen.changed[0], folder.dir);
}

TEST(FolderWatchInotify, MoreChangesThanTheQueueHoldsReportAnOverflow) {
  long limit = maxQueuedEvents();
  if (limit <= 0 || limit > 100000) GTEST_SKIP() << "the queue holds " << limit << " notifications";
  WatchedTempFolder folder;
  // Each rename queues two notifications that differ from the one before, so none merge.
  for (long i = 0; i < limit; ++i)
    fs::rename(folder.dir / (i % 2 ? "b.csv" : "a.csv"), folder.dir / (i % 2 ? "a.csv" : "b.csv"));
  FolderChanges seen = folder.watcher->wait(std::chrono::milliseconds(0));
  EXPECT_TRUE(seen.overflow);
  EXPECT_TRUE(folder.watcher->watching(folder.dir)) << "an overflow keeps the watches";
}

// `ln -sfn ~/dl4 ~/vc/Downloads`: the path now names another folder, while the watch still
// sees the old one. The next wait says the path is lost, and it can be watched anew.
TEST(FolderWatchInotify, APathPointedAtAnotherFolderIsLost) {
  WatchedTempFolder folder;
  fs::create_directories(folder.dir / "dl1");
  fs::create_directories(folder.dir / "dl4");
  fs::path downloads = folder.dir / "Downloads";
  fs::create_directory_symlink(folder.dir / "dl1", downloads);
  ASSERT_TRUE(folder.watcher->add(downloads));
  EXPECT_TRUE(folder.watcher->wait(std::chrono::milliseconds(0)).lost.empty());

  fs::create_directory_symlink(folder.dir / "dl4", folder.dir / "Downloads.new");
  fs::rename(folder.dir / "Downloads.new", downloads);  // as ln -sfn does
  FolderChanges seen = folder.watcher->wait(std::chrono::milliseconds(0));
  EXPECT_EQ(seen.lost, std::vector<fs::path>{downloads});
  EXPECT_FALSE(folder.watcher->watching(downloads));
  EXPECT_TRUE(folder.watcher->watching(folder.dir)) << "the other folders keep their watches";

  ASSERT_TRUE(folder.watcher->add(downloads));
  std::ofstream(folder.dir / "dl4" / "BTCUSDT_1H.csv") << "x";
  seen = folder.watcher->wait(std::chrono::milliseconds(5000));
  EXPECT_NE(std::find(seen.changed.begin(), seen.changed.end(), downloads), seen.changed.end());
}

}  // namespace
}  // namespace vc

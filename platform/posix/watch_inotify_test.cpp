#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace vc

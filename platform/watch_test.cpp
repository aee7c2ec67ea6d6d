/*
 * Exercises FolderWatcher against real folders in the temporary directory. The fixture watches one
 * of two sibling folders; a test changes files, gathers notifications over repeated short waits,
 * and checks which folders were named as changed or lost. Notifications arrive some time after the
 * change, so tests that expect one poll up to a deadline, and those that need silence first drain
 * what their own preparation caused.
 */
#include "platform/watch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

namespace vc {
namespace {

using std::chrono::milliseconds;

// Long enough for a loaded machine; a wait returns as soon as a notification arrives.
constexpr milliseconds kPatience{5000};

// The temporary stream is closed at the end of the statement, so the text has left the stream's
// buffer before the caller goes on. An existing file is emptied first.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool contains(const std::vector<fs::path>& list, const fs::path& dir) {
  return std::find(list.begin(), list.end(), dir) != list.end();
}

// Each test gets its own root with "watched", which is already being watched, and "other", which
// is not. A random number in the root's name keeps runs side by side out of each other's folders.
class FolderWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("vc-watch-" + std::to_string(random()));
    fs::create_directories(root_ / "watched");
    fs::create_directories(root_ / "other");
    auto opened = FolderWatcher::open();
    // A fatal failure here keeps the test body from running, so the tests may use the watcher
    // unchecked.
    ASSERT_TRUE(opened) << opened.error().message;
    watcher_.emplace(std::move(*opened));
    auto added = watcher_->add(watched());
    ASSERT_TRUE(added) << added.error().message;
  }
  void TearDown() override {
    // The watch ends before its folder is removed, so no open watch is in the way of the removal.
    // A failed removal is ignored and doesn't fail the test.
    watcher_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path watched() const { return root_ / "watched"; }
  fs::path other() const { return root_ / "other"; }

  // Waits until `done` holds for what arrived, or patience runs out.
  FolderChanges waitFor(const std::function<bool(const FolderChanges&)>& done) {
    // One change may be reported over several waits, so the results are added up and `done` judges
    // the whole; a folder may appear repeatedly. On a timeout the partial result is returned, and
    // the caller's expectations then fail.
    FolderChanges all;
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (!done(all) && std::chrono::steady_clock::now() < until) {
      FolderChanges some = watcher_->wait(milliseconds(100));
      for (auto& dir : some.changed) all.changed.push_back(dir);
      for (auto& dir : some.lost) all.lost.push_back(dir);
      all.overflow = all.overflow || some.overflow;
    }
    return all;
  }

  fs::path root_;
  std::optional<FolderWatcher> watcher_;
};

TEST_F(FolderWatch, EveryKindOfChangeNamesTheFolder) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& watched, const fs::path& other)> change;
  };
  const Case cases[] = {
      {"a new file", [](auto& dir, auto&) { writeFile(dir / "new.csv", "a"); }},
      {"a file written anew", [](auto& dir, auto&) { writeFile(dir / "old.csv", "longer text"); }},
      {"a file renamed into it",
       [](auto& dir, auto& other) {
         // Written outside the watched folder first, so the rename is the only thing the watch can
         // report.
         writeFile(other / "in.csv", "a");
         fs::rename(other / "in.csv", dir / "in.csv");
       }},
      {"a file renamed out of it",
       [](auto& dir, auto& other) { fs::rename(dir / "old.csv", other / "out.csv"); }},
      {"a file renamed within it", [](auto& dir, auto&) { fs::rename(dir / "old.csv", dir / "new.csv"); }},
      {"a file removed", [](auto& dir, auto&) { fs::remove(dir / "old.csv"); }},
      {"a file's time set back, as a copy that keeps its times does",
       [](auto& dir, auto&) {
         fs::last_write_time(dir / "old.csv", fs::last_write_time(dir / "old.csv") - std::chrono::hours(24));
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Clears what an earlier case moved here, such as "out.csv", so each case starts from the same
    // two folders.
    fs::remove_all(other());
    fs::create_directories(other());
    writeFile(watched() / "old.csv", "a");
    waitFor([](const FolderChanges& seen) { return !seen.changed.empty(); });
    // What the setup caused has arrived; only the change itself may come now.
    while (!watcher_->wait(milliseconds(50)).empty()) {
    }

    test.change(watched(), other());
    FolderChanges seen = waitFor([&](const FolderChanges& all) { return contains(all.changed, watched()); });
    EXPECT_TRUE(contains(seen.changed, watched()));
    EXPECT_FALSE(contains(seen.changed, other()));
    EXPECT_TRUE(seen.lost.empty());
    // Emptied and drained, so that these removals aren't mistaken for the next case's preparation.
    for (auto& entry : fs::directory_iterator(watched())) fs::remove(entry.path());
    while (!watcher_->wait(milliseconds(50)).empty()) {
    }
  }
}

// "other" isn't watched in this test, so a write beside the watched folder must stay unseen, both
// by a wait that lasts and by one that returns at once.
TEST_F(FolderWatch, AQuietFolderReportsNothing) {
  writeFile(other() / "elsewhere.csv", "a");
  EXPECT_TRUE(watcher_->wait(milliseconds(200)).empty());
  EXPECT_TRUE(watcher_->wait(milliseconds(0)).empty());
}

TEST_F(FolderWatch, OnlyTheFolderThatChangedIsNamed) {
  ASSERT_TRUE(watcher_->add(other()));
  ASSERT_TRUE(watcher_->add(other())) << "a folder watched already stays watched";
  writeFile(other() / "b.csv", "b");
  FolderChanges seen = waitFor([&](const FolderChanges& all) { return contains(all.changed, other()); });
  EXPECT_TRUE(contains(seen.changed, other()));
  EXPECT_FALSE(contains(seen.changed, watched()));
}

TEST_F(FolderWatch, ARemovedFolderLosesItsWatchAndCanBeWatchedAgainWhenMadeAnew) {
  if (!folderWatchesReliable()) GTEST_SKIP() << "the folder stays until its watch ends, and no word comes";
  writeFile(watched() / "a.csv", "a");
  fs::remove_all(watched());
  // The removal of "a.csv" may be reported as a change before the loss arrives, so the wait is for
  // the loss itself.
  FolderChanges seen = waitFor([&](const FolderChanges& all) { return contains(all.lost, watched()); });
  ASSERT_TRUE(contains(seen.lost, watched()));
  EXPECT_FALSE(watcher_->watching(watched()));

  // A new folder at the same path isn't picked up by itself: the old watch is gone, and add() has
  // to be called again.
  fs::create_directories(watched());
  ASSERT_TRUE(watcher_->add(watched()));
  EXPECT_TRUE(watcher_->watching(watched()));
  writeFile(watched() / "b.csv", "b");
  seen = waitFor([&](const FolderChanges& all) { return contains(all.changed, watched()); });
  EXPECT_TRUE(contains(seen.changed, watched()));
}

// The folder still exists under its new name, but the watch was asked for by path, and that path
// no longer leads to it.
TEST_F(FolderWatch, AFolderMovedAwayLosesItsWatch) {
  fs::rename(watched(), root_ / "moved");
  FolderChanges seen = waitFor([&](const FolderChanges& all) { return contains(all.lost, watched()); });
  EXPECT_TRUE(contains(seen.lost, watched()));
  EXPECT_FALSE(watcher_->watching(watched()));
}

TEST_F(FolderWatch, AMissingFolderIsRefused) {
  EXPECT_FALSE(watcher_->add(root_ / "not-yet"));
  EXPECT_FALSE(watcher_->watching(root_ / "not-yet"));
}

}  // namespace
}  // namespace vc

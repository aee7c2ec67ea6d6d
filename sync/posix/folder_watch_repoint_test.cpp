// A watched folder whose path is pointed at another folder while the loop runs.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "sync/folder_watch.h"
#include "testing/run_program.h"
#include "time/clock.h"

namespace vc {
namespace {

using namespace std::chrono_literals;

// `ln -sfn ~/dl4 ~/vc/Downloads`: a file saved in dl4 is looked at on the next passes, not
// at the ten-minute safety look.
TEST(FolderWatchOfALink, AFolderPointedElsewhereIsWatchedAnew) {
  testing::TempDir dir;
  fs::path home(dir.path());
  fs::create_directories(home / "dl1");
  fs::create_directories(home / "dl4");
  fs::path downloads = home / "Downloads";
  fs::create_directory_symlink(home / "dl1", downloads);
  FolderWatch watch({downloads}, FolderWatch::Mode::Notified);
  WallClock::time_point start = WallClock::now();
  watch.beginPass(start);
  ASSERT_TRUE(watch.watched(downloads));
  for (int pass = 0; pass < 5; ++pass) {
    std::this_thread::sleep_for(50ms);
    watch.beginPass(start + 1s);
  }
  EXPECT_FALSE(watch.looksAt(downloads));

  fs::create_directory_symlink(home / "dl4", home / "Downloads.new");
  fs::rename(home / "Downloads.new", downloads);
  watch.beginPass(start + 2s);
  EXPECT_TRUE(watch.looksAt(downloads)) << "what the new folder holds is unknown";
  EXPECT_TRUE(watch.watched(downloads));
  watch.beginPass(start + 3s);
  EXPECT_FALSE(watch.looksAt(downloads));

  std::ofstream(home / "dl4" / "BTCUSDT_1H.csv") << "x";
  bool looked = false;
  for (auto until = SteadyClock::now() + 10s; !looked && SteadyClock::now() < until;) {
    std::this_thread::sleep_for(20ms);
    watch.beginPass(start + 4s);
    looked = watch.looksAt(downloads);
  }
  EXPECT_TRUE(looked);
}

}  // namespace
}  // namespace vc

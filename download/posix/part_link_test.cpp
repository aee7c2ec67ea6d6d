// Links that another program of the user puts where a download writes.
#include <gtest/gtest.h>

#include "download/csv.h"
#include "testing/run_program.h"

namespace vc {
namespace {

// Another program of the user put links where a download writes: nothing is written through
// them, and the download still gets its file.
TEST(WriteBars, APlantedPartLinkIsNotWrittenThrough) {
  testing::TempDir dir;
  fs::path important = fs::path(dir.path()) / "important.txt";
  ASSERT_TRUE(writeFileAtomic(important, "my notes"));
  fs::path downloads = fs::path(dir.path()) / "Downloads";
  ASSERT_TRUE(makeDirs(downloads));
  fs::path path = downloads / "VICTIM.csv";
  fs::path planted = downloads / "VICTIM.csv.part";
  fs::create_symlink(important, planted);
  ASSERT_TRUE(writeBars(path, {{60, 1, 2, 0.5, 1.5, 10}}));
  EXPECT_EQ(*readFile(important), "my notes");
  EXPECT_EQ(*readFile(path), "time,open,high,low,close,volume\n60,1,2,0.5,1.5,10\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(planted))) << "a link is not ours to remove";
}

// A ".part" of the name that is a link, though its writer has ended, is not ours to remove.
TEST(WriteBars, ALeftoverThatIsALinkStays) {
  testing::TempDir dir;
  fs::path folder(dir.path());
  fs::path elsewhere = folder / "elsewhere.txt";
  ASSERT_TRUE(writeFileAtomic(elsewhere, "keep"));
  fs::path linked = folder / "EURUSD_1H.csv.4194305-3.part";
  fs::create_symlink(elsewhere, linked);
  ASSERT_TRUE(writeBars(folder / "EURUSD_1H.csv", {{60, 1, 2, 0.5, 1.5, 10}}));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(linked)));
  EXPECT_EQ(*readFile(elsewhere), "keep");
}

}  // namespace
}  // namespace vc

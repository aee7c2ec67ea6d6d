// Files created new, never through a link.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/fs.h"

namespace vc {
namespace {

class CreateNew : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vc-new-file-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  // remove_all deletes links as links, so what the tests point them at is not followed.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(CreateNew, FailsOnAnythingAtTheName) {
  const fs::path& folder = dir_;
  fs::path target = folder / "target.txt";
  ASSERT_TRUE(writeFileAtomic(target, "keep"));
  fs::create_symlink(target, folder / "link");
  // The target is missing on purpose: an open that followed this link would create "nowhere",
  // which the check after the loop would find.
  fs::create_symlink(folder / "nowhere", folder / "dangling");
  for (const char* name : {"target.txt", "link", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FileWriter::createNew(folder / name));
  }
  EXPECT_EQ(*readFile(target), "keep");
  EXPECT_FALSE(fs::exists(folder / "nowhere")) << "a link's target is never created";
  auto made = FileWriter::createNew(folder / "new.txt");
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->write("fresh"));
  ASSERT_TRUE(made->close());
  EXPECT_EQ(*readFile(folder / "new.txt"), "fresh");
}

TEST(ProcessAlive, ThisOneRunsAndAnEndedOneDoesNot) {
  EXPECT_TRUE(processAlive(thisProcessId()));
  EXPECT_FALSE(processAlive(4194305));
  // To kill() an id of 0 means the caller's own process group, so processAlive has to turn it down
  // before asking the system.
  EXPECT_FALSE(processAlive(0));
}

}  // namespace
}  // namespace vc

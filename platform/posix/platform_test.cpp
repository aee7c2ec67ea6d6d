#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/protect.h"

namespace vc {
namespace {

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vc-platform-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PlatformFiles, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  fs::path file = dir_ / "sent.json";
  ASSERT_TRUE(writeFileAtomic(file, "old", Access::OwnerOnly));
  ASSERT_TRUE(writeFileAtomic(file, "new whole file", Access::OwnerOnly));
  EXPECT_EQ(*readFile(file), "new whole file");
  EXPECT_FALSE(fs::exists(dir_ / "sent.json.tmp"));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PlatformFiles, FailedWriteKeepsTheOldFile) {
  fs::path file = dir_ / "a.txt";
  ASSERT_TRUE(writeFileAtomic(file, "old"));
  fs::create_directory(dir_ / "a.txt.tmp");  // the temporary name is taken by a folder
  EXPECT_FALSE(writeFileAtomic(file, "new"));
  EXPECT_EQ(*readFile(file), "old");
}

TEST_F(PlatformFiles, ListingIsSortedWithStatus) {
  std::ofstream(dir_ / "b.csv") << "12345";
  std::ofstream(dir_ / "a.csv") << "1";
  fs::create_directory(dir_ / "c");
  auto entries = listDir(dir_);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "a.csv");
  EXPECT_EQ((*entries)[1].status.size, 5u);
  EXPECT_TRUE((*entries)[2].status.isDir);
  EXPECT_GT((*entries)[1].status.mtimeNs, 0);
  EXPECT_EQ(*readFileRange(dir_ / "b.csv", 1, 2), "23");
}

TEST_F(PlatformFiles, OnlyRegularFilesAreRead) {
  // A named pipe without a writer would block an ordinary open; a device never ends.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.csv").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.csv");
  std::ofstream(dir_ / "plain.csv") << "data";
  fs::create_symlink(dir_ / "plain.csv", dir_ / "linked.csv");
  for (const char* name : {"pipe.csv", "zero.csv"}) {
    SCOPED_TRACE(name);
    auto read = readFile(dir_ / name);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find("not a regular file"), std::string::npos) << read.error().message;
    EXPECT_FALSE(readFileRange(dir_ / name, 0, 10));
    EXPECT_EQ(openRegularFile(dir_ / name), nullptr);
    EXPECT_FALSE(statPath(dir_ / name).isRegular);
  }
  EXPECT_EQ(*readFile(dir_ / "linked.csv"), "data");
  EXPECT_TRUE(statPath(dir_ / "linked.csv").isRegular);
  std::FILE* opened = openRegularFile(dir_ / "linked.csv");
  ASSERT_NE(opened, nullptr);
  std::fclose(opened);
}

TEST(Protect, RoundTripsAndRefusesTampering) {
  char pattern[] = "/tmp/vc-protect-XXXXXX";
  std::string home = ::mkdtemp(pattern);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  auto sealed = protect("{\"token\":\"secret\"}");
  ASSERT_TRUE(sealed) << sealed.error().message;
  EXPECT_EQ(sealed->find("secret"), std::string::npos);
  EXPECT_EQ(*unprotect(*sealed), "{\"token\":\"secret\"}");
  std::string tampered = *sealed;
  tampered[tampered.size() / 2] ^= 1;
  EXPECT_FALSE(unprotect(tampered));
  EXPECT_EQ(protect("").error().message, "nothing to encrypt");
  // Another user's key (here: a new key folder) cannot read it.
  std::string other = home + "/other";
  ::setenv("XDG_DATA_HOME", other.c_str(), 1);
  EXPECT_FALSE(unprotect(*sealed));
  ::unsetenv("XDG_DATA_HOME");
  fs::remove_all(home);
}

TEST(Process, PipesOutputAndReportsStatus) {
  ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", "echo hello; exit 3"};
  spec.pipeStdout = true;
  auto child = startProcess(spec);
  ASSERT_TRUE(child) << child.error().message;
  std::string out;
  for (std::string piece; !(piece = (*child)->readStdout()).empty();) out += piece;
  EXPECT_EQ(out, "hello\n");
  EXPECT_EQ((*child)->wait(), 3);
  EXPECT_FALSE(startProcess({.program = "no-such-program-here"}));
}

TEST(Process, ChosenEnvironmentOnly) {
  auto out = runAndCapture("sh", {"-c", "echo \"$HOME\""});
  ASSERT_TRUE(out);
  ProcessSpec spec{.program = "/bin/sh", .args = {"-c", "echo \"[$HOME][$ONLY]\""}, .environment = std::vector<std::string>{"ONLY=1"}, .pipeStdout = true};
  auto child = startProcess(spec);
  ASSERT_TRUE(child);
  EXPECT_EQ((*child)->readStdout(), "[][1]\n");
  (*child)->wait();
}

}  // namespace
}  // namespace vc

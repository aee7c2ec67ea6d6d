/*
 * Checks, against the real file system and real child processes, how the program handles files,
 * locks, protected data and processes on POSIX. Most file tests share a fixture with a fresh
 * folder under /tmp. Several plant links, pipes or folders where the code expects a plain file,
 * then check both the result and that the link's target is untouched. Some change state of the
 * whole process, such as a size limit, a signal's handling or an environment variable, and set it
 * back or clear it before they end.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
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

// What the program writes for its owner only, and its lock files, are the owner's alone
// (the shared tests of files are in platform/files_test.cpp).
TEST_F(PlatformFiles, OwnerOnlyFilesAndLockFilesAreTheOwnersAlone) {
  fs::path file = dir_ / "sent.json";
  ASSERT_TRUE(writeFileAtomic(file, "old", Access::OwnerOnly));
  // The second write replaces an existing file, so the mode checked below is the one that a
  // replacement leaves, not just a first creation.
  ASSERT_TRUE(writeFileAtomic(file, "new whole file", Access::OwnerOnly));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits, which st_mode holds next to the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fs::path lockFile = lockFileFor(file);
  EXPECT_TRUE(FileLock::take(lockFile, std::chrono::milliseconds(0)));
  ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A full disk, as the file size limit makes it: the old file stays whole, nothing is left.
TEST_F(PlatformFiles, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  fs::path file = dir_ / "a.txt";
  ASSERT_TRUE(writeFileAtomic(file, "old"));
  // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with EFBIG instead, the "File too large" of the message below.
  auto before = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  ::getrlimit(RLIMIT_FSIZE, &limit);
  rlimit small = limit;
  // Two bytes are too few for the three of "new", so the write fails after it has begun. Only the
  // soft limit is lowered, since a process without privileges can raise that again but not the
  // hard one.
  small.rlim_cur = 2;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto written = writeFileAtomic(file, "new");
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, before);
  // Checked only after the limit and the signal are restored: a failed ASSERT leaves the test at
  // once and would carry both into later tests.
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "write " + file.string() + ": File too large");
  EXPECT_EQ(*readFile(file), "old");
  // One entry means a.txt alone; a temporary file left behind would make it two.
  EXPECT_EQ(listDir(dir_)->size(), 1u);
}

TEST_F(PlatformFiles, TemporaryNamesAreUniqueAndNeverEndInTxtOrCsv) {
  fs::path one = uniqueTempName(dir_ / "EURUSD.txt", ".tmp");
  fs::path two = uniqueTempName(dir_ / "EURUSD.txt", ".tmp");
  EXPECT_NE(one, two);
  EXPECT_EQ(one.parent_path(), dir_);
  EXPECT_TRUE(one.filename().string().starts_with("EURUSD.txt."));
  EXPECT_EQ(one.extension(), ".tmp");

  // 200 letters, 18 euro signs of three bytes each and the four bytes of ".csv" make 258. Dropping
  // three letters gives 255, the longest file name Linux file systems usually take.
  std::string longest = std::string(200, 'a') + "€€€€€€€€€€€€€€€€€€.csv";  // 258 bytes
  ASSERT_TRUE(writeFileAtomic(dir_ / longest.substr(3), "whole"));
  // The name already fills the limit, so it has to be shortened to make room for the unique part
  // and the ending.
  fs::path cut = uniqueTempName(dir_ / longest.substr(3), ".tmp");
  EXPECT_LE(cut.filename().string().size(), 255u);
  EXPECT_EQ(cut.extension(), ".tmp");
}

// A link planted at the next temporary names is never written through.
TEST_F(PlatformFiles, AtomicWriteFollowsNoLinkAtItsTemporaryName) {
  fs::path file = dir_ / "a.txt";
  fs::path elsewhere = dir_ / "elsewhere";
  ASSERT_TRUE(writeFileAtomic(elsewhere, "keep"));
  // Uses up one number to learn where the counter stands. If the name ends in "-5.tmp", the stem
  // is all up to and including the last dash, stoi stops at the dot and gives 5, and links are
  // planted at 6, 7 and 8.
  std::string probe = uniqueTempName(file, ".tmp").string();
  std::string stem = probe.substr(0, probe.rfind('-') + 1);
  int count = std::stoi(probe.substr(stem.size()));
  for (int next = count + 1; next <= count + 3; ++next)
    fs::create_symlink(elsewhere, stem + std::to_string(next) + ".tmp");
  // The write has to succeed although the next names are taken, so merely failing on a planted
  // link is not enough.
  ASSERT_TRUE(writeFileAtomic(file, "new"));
  EXPECT_EQ(*readFile(file), "new");
  EXPECT_EQ(*readFile(elsewhere), "keep");
}

// Another program put something at the lock file's name that isn't a plain file: it is
// replaced by a lock file (a link goes itself, what it points to stays), never failed on.
TEST_F(PlatformFiles, ALockFileThatIsNoPlainFileIsReplaced) {
  fs::path elsewhere = dir_ / "elsewhere.txt";
  std::ofstream(elsewhere) << "keep";
  fs::path lockFile = dir_ / "sent.json.lock";
  // A link to a file, a link to nothing, a folder that isn't empty and a pipe. The folder has
  // content so that a plain rmdir could not clear it.
  std::function<void()> plant[] = {
      [&] { fs::create_symlink(elsewhere, lockFile); },
      [&] { fs::create_symlink(dir_ / "nowhere", lockFile); },
      [&] { fs::create_directories(lockFile / "inside"); },
      [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0); },
  };
  for (std::size_t i = 0; i < std::size(plant); ++i) {
    SCOPED_TRACE(i);
    plant[i]();
    auto lock = FileLock::take(lockFile, std::chrono::milliseconds(0));
    ASSERT_TRUE(lock) << lock.error().message;
    // symlink_status looks at the entry itself; a link to a regular file left in place would
    // otherwise pass.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lockFile)));
    // The first lock is still in scope, so a second take must fail even within the same process.
    EXPECT_FALSE(FileLock::take(lockFile, std::chrono::milliseconds(0))) << "it is a lock";
    // Clears the name, as the next plant needs it free.
    fs::remove(lockFile);
  }
  // Four bytes are the "keep" written above, so neither taking the lock nor replacing the link
  // touched the target.
  EXPECT_EQ(fs::file_size(elsewhere), 4u);
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

// The answer has two layers: the outer one tells whether trying worked at all, the inner one
// whether a lock was got. A lock held elsewhere is no error, so the outer is set and the inner
// empty.
TEST_F(PlatformFiles, TryingALockHeldElsewhereGivesNoneAtOnce) {
  fs::path lockFile = dir_ / "sent.json.lock";
  auto held = FileLock::take(lockFile);
  ASSERT_TRUE(held);
  auto tried = FileLock::tryTake(lockFile);
  ASSERT_TRUE(tried);
  EXPECT_FALSE(*tried);
  *held = std::move(**FileLock::tryTake(dir_ / "other.lock"));  // lets go of the first
  tried = FileLock::tryTake(lockFile);
  ASSERT_TRUE(tried);
  EXPECT_TRUE(*tried);
}

// Files created new are never written through a link.
TEST_F(PlatformFiles, CreateNewFailsOnAnythingAtTheName) {
  const fs::path& folder = dir_;
  fs::path target = folder / "target.txt";
  ASSERT_TRUE(writeFileAtomic(target, "keep"));
  fs::create_symlink(target, folder / "link");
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
  EXPECT_FALSE(processAlive(0));
}

// The lock is the system's: a holder that is killed leaves nothing behind.
TEST_F(PlatformFiles, LockOfAKilledProcessIsFree) {
  // The child takes the lock and reports through the pipe, and the parent tries the lock before
  // and after killing it.
  fs::path lockFile = dir_ / "signin.dat.lock";
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  pid_t child = ::fork();
  // The child leaves through _exit, so it runs no test teardown that would delete the folder the
  // parent still uses.
  if (child == 0) {
    auto lock = FileLock::take(lockFile);
    // The byte is sent only once the lock is held, so the parent can't try too early. pause() then
    // keeps the child, and with it the lock, alive until the signal.
    if (lock && ::write(held[1], "x", 1) == 1) ::pause();
    ::_exit(1);
  }
  char byte;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  ::close(held[0]);
  ::close(held[1]);
  // Proves that the child really holds the lock; without this the last check would pass even if
  // locks did nothing.
  EXPECT_FALSE(FileLock::take(lockFile, std::chrono::milliseconds(20)));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(FileLock::take(lockFile, std::chrono::seconds(5)));
}

TEST_F(PlatformFiles, OnlyRegularFilesAreRead) {
  // A named pipe without a writer would block an ordinary open; a device never ends.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.csv").c_str(), 0600), 0);
  // These readers follow links, so the check must be on what the link leads to: this one ends at a
  // device, while linked.csv ends at a plain file and is read.
  fs::create_symlink("/dev/zero", dir_ / "zero.csv");
  std::ofstream(dir_ / "plain.csv") << "data";
  fs::create_symlink(dir_ / "plain.csv", dir_ / "linked.csv");
  for (const char* name : {"pipe.csv", "zero.csv"}) {
    SCOPED_TRACE(name);
    auto read = readFile(dir_ / name);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find("not a regular file"), std::string::npos) << read.error().message;
    // A bounded range would end even on the endless device, so a refusal here shows that the type
    // is checked and not just the amount.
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

// Points XDG_DATA_HOME at a temporary folder, so that the keys come from there and not from the
// data of whoever runs the tests.
TEST(Protect, RoundTripsAndRefusesTampering) {
  char pattern[] = "/tmp/vc-protect-XXXXXX";
  std::string home = ::mkdtemp(pattern);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  auto sealed = protect("{\"token\":\"secret\"}");
  ASSERT_TRUE(sealed) << sealed.error().message;
  EXPECT_EQ(sealed->find("secret"), std::string::npos);
  EXPECT_EQ(*unprotect(*sealed), "{\"token\":\"secret\"}");
  std::string tampered = *sealed;
  // Flips one bit in the middle. Decrypting must report this as a failure and not return altered
  // text.
  tampered[tampered.size() / 2] ^= 1;
  EXPECT_FALSE(unprotect(tampered));
  EXPECT_EQ(protect("").error().message, "nothing to encrypt");
  // Another user's key (here: a new key folder) cannot read it.
  std::string other = home + "/other";
  ::setenv("XDG_DATA_HOME", other.c_str(), 1);
  // The sealed text is the unchanged one, so only the different key folder can make this fail.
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
  // Each call gives the next piece of output and an empty string at its end, so the pieces are
  // joined until then; one read need not hold everything.
  for (std::string piece; !(piece = (*child)->readStdout()).empty();) out += piece;
  EXPECT_EQ(out, "hello\n");
  EXPECT_EQ((*child)->wait(), 3);
  // A name without a slash is looked up on the PATH, and when nothing is found the start fails
  // before any fork.
  EXPECT_FALSE(startProcess({.program = "no-such-program-here"}));
}

TEST(Process, ChosenEnvironmentOnly) {
  auto out = runAndCapture("sh", {"-c", "echo \"$HOME\""});
  ASSERT_TRUE(out);
  // The given list replaces the inherited environment as a whole: HOME is not in it and expands to
  // nothing, ONLY is and gives 1, hence "[][1]".
  ProcessSpec spec{.program = "/bin/sh",
                   .args = {"-c", "echo \"[$HOME][$ONLY]\""},
                   .environment = std::vector<std::string>{"ONLY=1"},
                   .pipeStdout = true};
  auto child = startProcess(spec);
  ASSERT_TRUE(child);
  EXPECT_EQ((*child)->readStdout(), "[][1]\n");
  (*child)->wait();
}

}  // namespace
}  // namespace vc

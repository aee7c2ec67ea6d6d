// Folders other programs can write to: links are never followed, reads have a size limit.
#include "platform/opened_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace vc {
namespace {

// Gives each test an empty folder of its own under /tmp, with helpers to name and fill files in
// it.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vc-folder-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path at(const std::string& name) const { return dir_ / name; }
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // when put returns.
  void put(const std::string& name, const std::string& text) const { std::ofstream(at(name)) << text; }

  fs::path dir_;
};

TEST_F(FolderTest, ABoundedReadTakesNoLinkNorPipe) {
  put("file.txt", "bytes");
  fs::create_symlink(at("file.txt"), at("link.txt"));
  // No process opens the pipe for writing, so only O_NONBLOCK lets the open return; the read is
  // then refused because it is no regular file.
  ASSERT_EQ(::mkfifo(at("pipe.txt").c_str(), 0600), 0);
  ASSERT_TRUE(readBounded(at("file.txt"), 100).read());
  // A pipe with no writer would block an ordinary open; it is refused at once.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(readBounded(at("pipe.txt"), 100).outcome, BoundedRead::Outcome::Unreadable);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  BoundedRead linked = readBounded(at("link.txt"), 100);
  EXPECT_EQ(linked.outcome, BoundedRead::Outcome::Unreadable);
  EXPECT_EQ(linked.problem, at("link.txt").string() + " is a link");
  // The folders above the file may be links.
  fs::create_directory_symlink(dir_, at("via"));
  // "via" points back at the test's folder, so this is file.txt again, reached through a link.
  // O_NOFOLLOW looks at the last name only, which is a plain file here.
  EXPECT_TRUE(readBounded(at("via/file.txt"), 100).read());
}

TEST_F(FolderTest, ALinkedFolderIsNotOpenedButAFolderBelowALinkIs) {
  fs::create_directories(at("real/orders"));
  fs::create_directory_symlink(at("real"), at("via"));
  fs::create_directory_symlink(at("real/orders"), at("linked"));

  // Starts as true so that the check after a successful open proves that Folder::open resets it.
  bool linked = true;
  EXPECT_TRUE(Folder::open(at("via/orders"), &linked)) << "the folders above may be links";
  EXPECT_FALSE(linked);
  auto refused = Folder::open(at("linked"), &linked);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(linked);
  // The last call left linked true. A missing folder also fails to open, but must be told apart
  // from a link, so the flag has to go back to false.
  EXPECT_FALSE(Folder::open(at("nothing"), &linked));
  EXPECT_FALSE(linked);
}

TEST_F(FolderTest, FilesAreReachedThroughTheOpenedFolderNotItsPath) {
  fs::create_directories(at("orders"));
  fs::create_directories(at("elsewhere"));
  auto folder = Folder::open(at("orders"));
  ASSERT_TRUE(folder);
  // Another program swaps the folder for a link to another place after it was opened.
  fs::rename(at("orders"), at("moved"));
  fs::create_directory_symlink(at("elsewhere"), at("orders"));

  // The descriptor stays with the folder itself, now called "moved". A write that went through the
  // stored path would land in "elsewhere".
  ASSERT_TRUE(folder->writeAtomic("0123abcd.txt", "id=0123abcd\n"));
  EXPECT_EQ(readFile(at("moved/0123abcd.txt")).value_or(""), "id=0123abcd\n");
  EXPECT_TRUE(fs::is_empty(at("elsewhere")));
  auto entries = folder->list();
  ASSERT_TRUE(entries);
  // The single entry is the target: the temporary file was renamed into it, not copied.
  ASSERT_EQ(entries->size(), 1u) << "no temporary file is left";
  EXPECT_TRUE(folder->read("0123abcd.txt", 100).read());
  ASSERT_TRUE(folder->remove("0123abcd.txt"));
  EXPECT_TRUE(fs::is_empty(at("moved")));
}

TEST_F(FolderTest, LinksInsideAreListedAsLinksAndNeverFollowed) {
  fs::create_directories(at("results"));
  put("secret.txt", "keep me");
  fs::create_symlink(at("secret.txt"), at("results/aaaa0001.txt"));
  auto folder = Folder::open(at("results"));
  ASSERT_TRUE(folder);

  auto entries = folder->list();
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  // The status must describe the entry itself. Following it would report secret.txt, a plain file
  // outside the folder.
  EXPECT_TRUE((*entries)[0].status.isLink);
  EXPECT_FALSE(folder->read("aaaa0001.txt", 100).read());

  // Writing over a link replaces the link, not the file it points to.
  ASSERT_TRUE(folder->writeAtomic("aaaa0001.txt", "new"));
  EXPECT_EQ(readFile(at("secret.txt")).value_or(""), "keep me");
  // The rename put a plain file where the link was, which is why secret.txt could keep its text.
  EXPECT_FALSE(fs::is_symlink(at("results/aaaa0001.txt")));

  fs::remove(at("results/aaaa0001.txt"));
  fs::create_symlink(at("secret.txt"), at("results/bbbb0001.txt"));
  // Removing must take away the link alone; the next check would fail if its target had been
  // deleted or emptied.
  ASSERT_TRUE(folder->remove("bbbb0001.txt"));
  EXPECT_EQ(readFile(at("secret.txt")).value_or(""), "keep me");
}

}  // namespace
}  // namespace vc

// Files that other programs hold open, as MetaEditor, a virus scanner, Excel or a backup tool
// do on a user's PC: the program's replacements still land whole, and what it reads never
// keeps them from saving, renaming or deleting.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/opened_folder.h"
#include "platform/process.h"
#include "platform/read_only_file.h"
#include "platform/windows/wide.h"

namespace vc {
namespace {

// Run by the tests below as a program of its own: opens the file that VC_TEST_HOLD names
// ("<sharing>|<path>"), says so, and keeps it open until killed; "read-briefly" lets go of
// it after 300 ms.
TEST(FileHolder, HoldsAFileOpen) {
  std::string order = envVar("VC_TEST_HOLD");
  if (order.empty()) GTEST_SKIP() << "run by the OpenFiles tests";
  std::string sharing = order.substr(0, order.find('|'));
  fs::path path = order.substr(order.find('|') + 1);
  DWORD share = sharing == "all" ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::printf("held\n");
  std::fflush(stdout);
  if (sharing == "read-briefly") {
    ::Sleep(300);
    ::CloseHandle(file);
  }
  ::Sleep(60000);
}

// Another program holding `path` open with the given sharing, until the holder ends.
std::unique_ptr<Process> holdOpen(const std::string& sharing, const fs::path& path) {
  std::vector<std::string> environment = environmentEntries();
  environment.push_back("VC_TEST_HOLD=" + sharing + "|" + path.string());
  auto holder = startProcess({.program = *executablePath(),
                              .args = {"--gtest_filter=FileHolder.HoldsAFileOpen"},
                              .environment = environment,
                              .hidden = true,
                              .pipeStdout = true});
  if (!holder) return nullptr;
  std::string said;
  while (said.find("held") == std::string::npos) {
    std::string piece = (*holder)->readStdout();
    if (piece.empty()) return nullptr;
    said += piece;
  }
  return std::move(*holder);
}

class OpenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vc-open-" + std::to_string(::GetCurrentProcessId()));
    ASSERT_TRUE(makeDirs(dir_));
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::size_t entries() { return listDir(dir_)->size(); }
  fs::path dir_;
};

// Each of the program's ways to replace a file whole.
struct Replacer {
  const char* name;
  std::function<Status(const fs::path& target, const std::string& bytes)> replace;
};

std::vector<Replacer> replacers() {
  return {
      {"writeFileAtomic",
       [](const fs::path& target, const std::string& bytes) { return writeFileAtomic(target, bytes); }},
      {"Folder::writeAtomic",
       [](const fs::path& target, const std::string& bytes) -> Status {
         VC_TRY_ASSIGN(auto folder, Folder::open(target.parent_path()));
         return folder.writeAtomic(target.filename().string(), bytes);
       }},
      {"renameFile",
       [](const fs::path& target, const std::string& bytes) -> Status {
         fs::path part = target.string() + ".part";
         VC_TRY(writeFileAtomic(part, bytes));
         return renameFile(part, target);
       }},
  };
}

// Sharing delete, as scanners and editors that only read usually do: the new file takes
// the name at once, and the holder goes on reading the old one.
TEST_F(OpenFiles, AReplacementLandsWhileAnotherProgramReadsTheOldFile) {
  for (const Replacer& way : replacers()) {
    SCOPED_TRACE(way.name);
    fs::path target = dir_ / "VelmoraChartsLink.mq5";
    ASSERT_TRUE(writeFileAtomic(target, "old source"));
    auto holder = holdOpen("all", target);
    ASSERT_TRUE(holder);
    auto replaced = way.replace(target, "new source");
    EXPECT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(*readFile(target), "new source");
    holder->kill();
    holder->wait();
    EXPECT_EQ(entries(), 1u);  // no temporary file left
  }
}

// Without delete sharing nothing can take the name: the replacement waits a moment for the
// holder to let go, and otherwise fails cleanly, the old file whole and no temporary left.
TEST_F(OpenFiles, AHolderThatSharesOnlyReadingIsWaitedForThenReported) {
  for (const Replacer& way : replacers()) {
    SCOPED_TRACE(way.name);
    fs::path target = dir_ / "VelmoraChartsLink.mq5";
    ASSERT_TRUE(writeFileAtomic(target, "old source"));
    auto brief = holdOpen("read-briefly", target);
    ASSERT_TRUE(brief);
    auto replaced = way.replace(target, "new source");
    EXPECT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(*readFile(target), "new source");
    brief->kill();
    brief->wait();

    auto holder = holdOpen("read", target);
    ASSERT_TRUE(holder);
    auto refused = way.replace(target, "newer source");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find(target.string()), std::string::npos) << refused.error().message;
    EXPECT_EQ(*readFile(target), "new source");
    holder->kill();
    holder->wait();
    fs::remove(target.string() + ".part");
    EXPECT_EQ(entries(), 1u);
  }
}

// What an upload reads (opened as ReadOnlyFile) lets the user's programs save over the file,
// rename it and delete it meanwhile, and the upload goes on with the bytes it opened.
TEST_F(OpenFiles, AFileBeingReadCanBeSavedOverRenamedAndDeleted) {
  fs::path file = dir_ / "EURUSD_H1.csv";
  ASSERT_TRUE(writeFileAtomic(file, "time,open\n1,2\n"));
  {
    auto opened = ReadOnlyFile::open(file, ReadOnlyFile::Links::Follow);
    ASSERT_TRUE(opened) << opened.error().message;

    // A spreadsheet's save: a new file moved over the name.
    auto saved = writeFileAtomic(file, "saved again\n");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*readFile(file), "saved again\n");
    EXPECT_TRUE(::MoveFileExW(file.c_str(), (dir_ / "renamed.csv").c_str(), 0)) << win::lastError();
    EXPECT_TRUE(::DeleteFileW((dir_ / "renamed.csv").c_str())) << win::lastError();
    EXPECT_FALSE(fileExists(file));

    char buffer[64];
    auto got = opened->readAt(0, buffer, sizeof buffer);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(std::string(buffer, *got), "time,open\n1,2\n");
    EXPECT_EQ(opened->status().size, 14u);
  }
  EXPECT_EQ(entries(), 0u);  // the old file went with its last reader

  // The same for the stream that readers of a whole file use.
  ASSERT_TRUE(writeFileAtomic(file, "a"));
  std::FILE* stream = openRegularFile(file);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(::DeleteFileW(file.c_str())) << win::lastError();
  std::fclose(stream);
}

}  // namespace
}  // namespace vc

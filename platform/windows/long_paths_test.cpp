// Folders deeper than Windows' classic 260 characters, as a user's OneDrive, a long name in
// Documents or MetaTrader's terminal folders make them: every file operation of the program
// works there, whatever the system's long-path setting.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/fs.h"
#include "platform/opened_folder.h"
#include "platform/read_only_file.h"
#include "platform/windows/wide.h"

namespace vc {
namespace {

TEST(WidePath, LongAbsolutePathsTakeTheLongForm) {
  std::string folder(250, 'a');
  EXPECT_EQ(win::widePath(fs::path("C:\\short\\file.csv")), L"C:\\short\\file.csv");
  EXPECT_EQ(win::widePath(fs::path("C:\\" + folder + "\\x\\..\\y/file.csv")),
            win::wide("\\\\?\\C:\\" + folder + "\\y\\file.csv"));
  EXPECT_EQ(win::widePath(fs::path("\\\\server\\share\\" + folder)),
            win::wide("\\\\?\\UNC\\server\\share\\" + folder));
  std::string already = "\\\\?\\C:\\" + folder;
  EXPECT_EQ(win::widePath(fs::path(already)), win::wide(already));
  EXPECT_EQ(win::widePath(fs::path(folder)), win::wide(folder));  // relative: as it is
}

// The C++ library's remove_all stops at the classic limit.
void removeTree(const fs::path& dir) {
  if (auto entries = listDir(dir))
    for (const DirEntry& entry : *entries) {
      fs::path path = dir / entry.name;
      if (entry.status.isDir)
        removeTree(path);
      else
        ::DeleteFileW(win::widePath(path).c_str());
    }
  ::RemoveDirectoryW(win::widePath(dir).c_str());
}

TEST(WidePath, EveryFileOperationWorksBeyond260Characters) {
  fs::path base = fs::temp_directory_path() / ("vc-long-" + std::to_string(::GetCurrentProcessId()));
  fs::path deep = base;
  for (int level = 0; level < 6; ++level)
    deep /= "Velmora Charts folder " + std::string(40, char('a' + level));
  ASSERT_GT(deep.native().size(), 300u);
  removeTree(base);  // what a run that stopped half-way left

  ASSERT_TRUE(makeDirs(deep));
  EXPECT_TRUE(dirExists(deep));
  fs::path file = deep / "EURUSD_H1.csv";
  auto written = writeFileAtomic(file, "time,open\n");
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(readFile(file).value_or("?"), "time,open\n");
  EXPECT_EQ(statPath(file).size, 10u);
  EXPECT_TRUE(ReadOnlyFile::open(file, ReadOnlyFile::Links::Refuse));
  auto listed = listDir(deep);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "EURUSD_H1.csv");
  ASSERT_TRUE(renameFile(file, deep / "renamed.csv"));
  ASSERT_TRUE(moveNoReplace(deep / "renamed.csv", file));

  auto folder = Folder::open(deep);
  ASSERT_TRUE(folder) << folder.error().message;
  ASSERT_TRUE(folder->writeAtomic("order.txt", "buy"));
  EXPECT_EQ(folder->read("order.txt", 100).bytes, "buy");
  EXPECT_EQ(folder->list()->size(), 2u);
  EXPECT_TRUE(folder->remove("order.txt"));
  folder = fail("closed");

  auto writer = FileWriter::open(deep / "engine.log", FileWriter::Mode::Append);
  ASSERT_TRUE(writer) << writer.error().message;
  EXPECT_TRUE(writer->write("started\n"));
  EXPECT_TRUE(writer->close());

  removeTree(base);
  EXPECT_FALSE(dirExists(base));
}

}  // namespace
}  // namespace vc

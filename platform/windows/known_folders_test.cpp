// The user's folders where Windows keeps them, the environment as the system holds it, and
// the shell's answer when it can't open something.
#include "platform/known_folders.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/desktop.h"
#include "platform/fs.h"
#include "platform/windows/wide.h"

namespace vc {
namespace {

// A variable set through the system after the start: the C runtime's copy never sees it,
// and it would see "Дмитрий" only through the ANSI code page.
TEST(Environment, VariablesComeFromTheSystemWhole) {
  ASSERT_TRUE(
      ::SetEnvironmentVariableW(L"VC_TEST_WIDE", L"J\u00FCrgen \u0414\u043C\u0438\u0442\u0440\u0438\u0439"));
  EXPECT_EQ(envVar("VC_TEST_WIDE"), "J\xC3\xBCrgen \xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9");
  std::wstring longValue(5000, L'x');
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VC_TEST_WIDE", longValue.c_str()));
  EXPECT_EQ(envVar("VC_TEST_WIDE"), std::string(5000, 'x'));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VC_TEST_WIDE", nullptr));
  EXPECT_EQ(envVar("VC_TEST_WIDE"), "");
}

// HKCU's "User Shell Folders" as OneDrive's folder backup or a redirection leave it.
class MovedDocuments : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  void SetUp() override {
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                                nullptr),
              ERROR_SUCCESS);
    DWORD size = sizeof saved_;
    hadValue_ = ::RegQueryValueExW(key_, L"Personal", nullptr, &savedType_, reinterpret_cast<BYTE*>(saved_),
                                   &size) == ERROR_SUCCESS;
    savedSize_ = size;
    moved_ =
        fs::temp_directory_path() / ("vc-OneDrive-" + std::to_string(::GetCurrentProcessId())) / "Documents";
    ASSERT_TRUE(makeDirs(moved_));
    std::wstring value = moved_.native();
    ASSERT_EQ(
        ::RegSetValueExW(key_, L"Personal", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
  }
  void TearDown() override {
    if (hadValue_)
      ::RegSetValueExW(key_, L"Personal", 0, savedType_, reinterpret_cast<const BYTE*>(saved_), savedSize_);
    else
      ::RegDeleteValueW(key_, L"Personal");
    ::RegCloseKey(key_);
    fs::remove_all(moved_.parent_path());
  }
  HKEY key_ = nullptr;
  bool hadValue_ = false;
  DWORD savedType_ = 0, savedSize_ = 0;
  wchar_t saved_[1024];
  fs::path moved_;
};

TEST_F(MovedDocuments, TheDataFolderGoesWhereWindowsKeepsDocuments) {
  EXPECT_EQ(userFolder(UserFolder::Documents), moved_.string());
  // A profile of its own (a test, a portable launcher) keeps its own Documents.
  std::string profile = envVar("USERPROFILE");
  ::SetEnvironmentVariableW(L"USERPROFILE", L"D:\\Profiles\\ana");
  EXPECT_EQ(userFolder(UserFolder::Documents), "D:\\Profiles\\ana\\Documents");
  ::SetEnvironmentVariableW(L"USERPROFILE", win::wide(profile).c_str());
}

TEST(Shell, SaysWhenItCantOpenSomething) {
  fs::path missing = fs::temp_directory_path() / "vc-no-such-folder";
  auto folder = showFolder(missing.string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "couldn't open " + missing.string() + ": it isn't a folder");

  // A file in a folder's place is not run.
  fs::path program = fs::temp_directory_path() / ("vc-" + std::to_string(::GetCurrentProcessId()) + ".cmd");
  ASSERT_TRUE(writeFileAtomic(program, "echo ran > ran.txt\r\n"));
  EXPECT_FALSE(showFolder(program.string()));
  fs::remove(program);

  auto address = openWithDefaultHandler("vc-no-such-kind://page");
  ASSERT_FALSE(address);
  EXPECT_TRUE(address.error().message.starts_with("couldn't open vc-no-such-kind://page: "))
      << address.error().message;
}

}  // namespace
}  // namespace vc

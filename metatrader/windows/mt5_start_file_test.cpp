// The start file held open by another program (a terminal reading it) can't be deleted: the
// program tries again, and names the file when it still stays.
#include "metatrader/mt5_start_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>

namespace vc {
namespace {

TEST(StartFileHeldOpen, ItIsNamedWhenItCantBeDeleted) {
  fs::path dir = uniqueTempName(fs::temp_directory_path() / "vc-start-held", ".d");
  fs::create_directories(dir);
  std::ostringstream out;
  Env env;
  env.configDir = dir;
  env.console = std::make_shared<Console>(out, out);
  ASSERT_TRUE(writeStartFile(env, "[Common]\r\nPassword=secret\r\n"));
  // As a program that reads it and lets others read it too, but not delete it.
  HANDLE held = ::CreateFileW(startFilePath(env).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  deleteStartFile(env);
  finishStartFiles(StartFileEnd::Wait);
  ::CloseHandle(held);
  std::string text = out.str();
  EXPECT_TRUE(
      text.starts_with("✗ couldn't remove MetaTrader's sign-in file " + startFilePath(env).string() + ": "))
      << text;
  EXPECT_TRUE(text.ends_with(". Delete it yourself; it holds your MetaTrader password.\n")) << text;
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace vc

// `mt5 setup` of the real executable while MetaEditor (played by this test) has the add-on
// file open, as it has whenever the user looked at the add-on's source.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "link/order_files.h"
#include "metatrader/addon_sources.h"
#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/process.h"

namespace vc {
namespace {

TEST(AddonSetup, ReplacesTheAddonThatAnEditorHoldsOpen) {
  fs::path home = fs::temp_directory_path() / ("vc-setup-" + std::to_string(::GetCurrentProcessId()));
  fs::path experts = home / "terminals" / "A1" / "MQL5" / "Experts";
  ASSERT_TRUE(makeDirs(experts));
  fs::path addon = experts / "VelmoraChartsLink.mq5";
  ASSERT_TRUE(writeFileAtomic(addon, "// an older add-on\r\n"));
  HANDLE editor =
      ::CreateFileW(addon.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(editor, INVALID_HANDLE_VALUE);

  std::vector<std::string> environment = environmentEntries();
  environment.push_back("VELMORA_CHARTS_HOME=" + home.string());
  environment.push_back("VELMORA_MT5_TERMINALS=" + (home / "terminals").string());
  auto setup = startProcess({.program = std::string(VC_BINARY_DIR) + "/VelmoraCharts.exe",
                             .args = {"mt5", "setup"},
                             .environment = environment,
                             .hidden = true,
                             .pipeStdout = true});
  ASSERT_TRUE(setup) << setup.error().message;
  std::string out;
  for (std::string piece; !(piece = (*setup)->readStdout()).empty();) out += piece;
  EXPECT_EQ((*setup)->wait(), 0) << out;
  EXPECT_NE(out.find("Added VelmoraChartsLink to " + experts.string()), std::string::npos) << out;
  // The installed source is the carried one with this PC's link key filled in.
  std::string installed = readFile(addon).value_or("");
  std::size_t key = installed.find(link::kAddonKeyLine.substr(0, link::kAddonKeyLine.size() - 1));
  ASSERT_NE(key, std::string::npos);
  installed.erase(key + link::kAddonKeyLine.size() - 1, link::kLinkKeyLength);
  EXPECT_TRUE(installed == kAddonMq5);
  ::CloseHandle(editor);
  fs::remove_all(home);
}

}  // namespace
}  // namespace vc

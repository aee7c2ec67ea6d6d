#include "metatrader/addon_install.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "link/order_files.h"
#include "metatrader/addon_sources.h"
#include "metatrader/link_key.h"
#include "platform/fs.h"
#include "testing/run_program.h"

namespace vc {
namespace {

// The silent install at start makes the key when there is none and installs the add-on with
// it, as `mt5 setup` does; the next start finds the same file and writes nothing.
TEST(AddonInstall, TheSilentInstallCarriesThePCsKey) {
  testing::TempDir home;
  Env env;
  env.configDir = fs::path(home.path()) / "settings";
  fs::create_directories(env.configDir);
  fs::path experts = fs::path(home.path()) / "Terminal" / "T1" / "MQL5" / "Experts";
  fs::create_directories(experts);
  ::setenv("VELMORA_MT5_TERMINALS", (fs::path(home.path()) / "Terminal").string().c_str(), 1);

  EXPECT_EQ(ensureAddon(env), 1);
  auto key = savedLinkKey(env);
  ASSERT_TRUE(key);
  EXPECT_EQ(readFile(experts / "VelmoraChartsLink.mq5").value_or(""),
            link::addonWithKey(carriedAddon().mq5, *key));
  EXPECT_EQ(ensureAddon(env), 0);
  EXPECT_EQ(savedLinkKey(env), key);
  ::unsetenv("VELMORA_MT5_TERMINALS");
}

}  // namespace
}  // namespace vc

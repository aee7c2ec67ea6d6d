#include "metatrader/link_key.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "link/order_files.h"
#include "metatrader/addon_install.h"
#include "metatrader/addon_sources.h"
#include "metatrader/saved_keys.h"
#include "platform/fs.h"
#include "store/signin.h"
#include "testing/run_program.h"

namespace vc {
namespace {

// An Env whose sign-in record is in `home`.
Env recordIn(const testing::TempDir& home) {
  Env env;
  env.configDir = fs::path(home.path()) / "settings";
  fs::create_directories(env.configDir);
  return env;
}

TEST(LinkKey, IsMadeOnceAndKeptInTheRecord) {
  testing::TempDir home;
  Env env = recordIn(home);
  ASSERT_TRUE(updateSaved(env, [](Saved& record) { record.token = "t"; }));
  EXPECT_EQ(savedLinkKey(env), std::nullopt);

  auto made = linkKey(env);
  ASSERT_TRUE(made);
  EXPECT_TRUE(validLinkKey(*made)) << *made;
  EXPECT_EQ(linkKey(env).value_or(""), *made);
  EXPECT_EQ(savedLinkKey(env), *made);
  Saved record = loadSaved(env);
  EXPECT_EQ(record.token, "t") << "the rest of the record stays";
  EXPECT_EQ(record.keys[mt5key::kLinkKey], *made);

  // One that isn't a key is replaced by a new one.
  ASSERT_TRUE(updateSaved(env, [](Saved& r) { r.keys[mt5key::kLinkKey] = "not a key"; }));
  auto remade = linkKey(env);
  ASSERT_TRUE(remade);
  EXPECT_TRUE(validLinkKey(*remade));
  EXPECT_NE(*remade, *made);
}

TEST(LinkKey, GoesBetweenTheQuotesOfTheKeyLine) {
  const std::string key(64, 'e');
  std::string source = "#define A 1\n" + std::string(link::kAddonKeyLine) + "\nstring x;\n";
  EXPECT_EQ(link::addonWithKey(source, key), "#define A 1\n#define LINK_KEY \"" + key + "\"\nstring x;\n");
  EXPECT_EQ(link::addonWithKey("no key line\n", key), "no key line\n");
}

TEST(LinkKey, OnlyLowerCaseHexOfItsLength) {
  EXPECT_TRUE(validLinkKey(std::string(64, '0')));
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
                                 std::string(63, 'a') + "g", std::string()})
    EXPECT_FALSE(validLinkKey(bad)) << bad;
}

// The silent install at start makes the key when there is none and installs the add-on with
// it, as `mt5 setup` does; the next start finds the same file and writes nothing.
TEST(AddonInstall, TheSilentInstallCarriesThePCsKey) {
  testing::TempDir home;
  Env env = recordIn(home);
  fs::path experts = fs::path(home.path()) / "Terminal" / "T1" / "MQL5" / "Experts";
  fs::create_directories(experts);
  env.terminalsDir = (fs::path(home.path()) / "Terminal").string();

  EXPECT_EQ(ensureAddon(env), 1);
  auto key = savedLinkKey(env);
  ASSERT_TRUE(key);
  EXPECT_EQ(readFile(experts / "VelmoraChartsLink.mq5").value_or(""),
            link::addonWithKey(carriedAddon().mq5, *key));
  EXPECT_EQ(ensureAddon(env), 0);
  EXPECT_EQ(savedLinkKey(env), key);
}

}  // namespace
}  // namespace vc

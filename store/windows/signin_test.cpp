// signin.dat as Windows data protection makes it: exactly the CryptProtectData blob of the
// record's JSON for the current user, flags 1, no entropy.
#include "store/signin.h"

#include <gtest/gtest.h>

// clang-format off
#include <windows.h>  // before the headers that build on it
#include <wincrypt.h>
#include <dpapi.h>
// clang-format on

#include "platform/windows/wide.h"
#include "testing/service_env.h"

namespace vc {
namespace {

std::string unprotectWith(const std::string& sealed, const std::string& entropy) {
  DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
  DATA_BLOB extra{static_cast<DWORD>(entropy.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, entropy.empty() ? nullptr : &extra, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &out))
    return "(refused)";
  std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return plain;
}

TEST(SignInRecordWindows, FileIsTheDataProtectionBlobOfTheJson) {
  testing::IsolatedUser user;
  Env env = user.env("https://velmoracharts.com");
  Saved record{"tok-123", "https://velmoracharts.com", "Ana", 1767225600, {{"mt5_login", "5001"}}};
  ASSERT_TRUE(store(env, record));
  auto sealed = readFile(env.secretFile());
  ASSERT_TRUE(sealed);
  EXPECT_EQ(unprotectWith(*sealed, ""), encodeSaved(record));
  EXPECT_EQ(unprotectWith(*sealed, "other"), "(refused)");
}

// A record protected some other way (here: with entropy the program never uses, as a
// foreign file would be) reads as no record, and the next store replaces it.
TEST(SignInRecordWindows, ForeignProtectionReadsAsEmpty) {
  testing::IsolatedUser user;
  Env env = user.env("https://velmoracharts.com");
  std::string json = encodeSaved({"tok", "https://velmoracharts.com", "", 0, {}});
  std::string entropy = "someone else";
  DATA_BLOB in{static_cast<DWORD>(json.size()), reinterpret_cast<BYTE*>(json.data())};
  DATA_BLOB extra{static_cast<DWORD>(entropy.size()), reinterpret_cast<BYTE*>(entropy.data())};
  DATA_BLOB out{};
  ASSERT_TRUE(::CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  std::string foreign(reinterpret_cast<char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  ASSERT_TRUE(makeDirs(env.configDir));
  ASSERT_TRUE(writeFileAtomic(env.secretFile(), foreign));
  EXPECT_EQ(loadSaved(env), Saved{});
  ASSERT_TRUE(store(env, {"new", "https://velmoracharts.com", "", 0, {}}));
  EXPECT_EQ(loadSaved(env).token, "new");
}

}  // namespace
}  // namespace vc

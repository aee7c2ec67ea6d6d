// Owner-only files shut every other account out, whatever the folder they are in lets others
// do (a portable copy's folder on a shared drive).
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>  // before the headers that build on it
#include <sddl.h>
// clang-format on

#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/windows/wide.h"

namespace vc {
namespace {

// The access list of the file as text ("D:P(A;;FA;;;S-1-5-21-…)").
std::wstring rulesOf(const fs::path& path) {
  DWORD size = 0;
  ::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<char> descriptor(size);
  if (size == 0 ||
      !::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size))
    return L"?";
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr))
    return L"?";
  std::wstring rules = text;
  ::LocalFree(text);
  return rules;
}

std::wstring currentUser() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  char buffer[256];
  DWORD size = sizeof buffer;
  ::GetTokenInformation(token, TokenUser, buffer, size, &size);
  ::CloseHandle(token);
  wchar_t* text = nullptr;
  ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  std::wstring user = text ? text : L"";
  ::LocalFree(text);
  return user;
}

TEST(OwnerOnly, SecretsLetTheUserAloneIn) {
  fs::path dir = fs::temp_directory_path() / ("vc-owner-" + std::to_string(::GetCurrentProcessId()));
  ASSERT_TRUE(makeDirs(dir / "settings", Access::OwnerOnly));
  ASSERT_TRUE(writeFileAtomic(dir / "settings" / "signin.dat", "sealed", Access::OwnerOnly));
  ASSERT_TRUE(writeFileAtomic(dir / "EURUSD_H1.csv", "time,open\n"));
  std::wstring user = currentUser();
  ASSERT_FALSE(user.empty());
  // Windows keeps the list as given; Wine keeps what its files' modes can say of it.
  for (const fs::path& secret : {dir / "settings" / "signin.dat"}) {
    std::wstring rules = rulesOf(secret);
    SCOPED_TRACE(win::utf8(rules));
    EXPECT_NE(rules.find(L"FA;;;" + user + L")"), std::wstring::npos);
    for (const wchar_t* others : {L";WD)", L";BU)", L";AU)", L";BG)"})
      EXPECT_EQ(rules.find(others), std::wstring::npos);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vc

/*
 * Turns the process token's user SID into a security descriptor by way of text: currentUser()
 * gives the SID, the constructor puts it into an SDDL string and Windows converts that. A step
 * that fails leaves the descriptor null. The object owns the descriptor, so it must outlive each
 * use of what get() returns.
 */
#include "platform/windows/owner_only.h"

#include <sddl.h>

#include <string>
#include <vector>

#include "platform/windows/wide.h"

namespace vc::win {

namespace {

// The current user's security identifier as text ("S-1-5-21-…"); empty when unknown.
std::wstring currentUser() {
  Handle token;
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  token.reset(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  // The call above has no buffer and fails by design; the size it leaves, not its result, tells
  // whether to go on.
  if (size == 0) return {};
  std::vector<char> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  std::wstring user = text;
  ::LocalFree(text);
  return user;
}

}  // namespace

// "P": protected, nothing inherited; one entry: full access for the user.
OwnerOnlySecurity::OwnerOnlySecurity(bool wanted) {
  if (!wanted) return;
  std::wstring user = currentUser();
  if (user.empty()) return;
  std::wstring rules = L"D:P(A;;FA;;;" + user + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(rules.c_str(), SDDL_REVISION_1, &descriptor,
                                                             nullptr))
    attributes_.lpSecurityDescriptor = descriptor;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
  if (attributes_.lpSecurityDescriptor) ::LocalFree(attributes_.lpSecurityDescriptor);
}

}  // namespace vc::win

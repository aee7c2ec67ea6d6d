// Windows data protection for the current user (not the machine): no description, no
// additional entropy, no prompt, CRYPTPROTECT_UI_FORBIDDEN only.
#include "platform/protect.h"

#include "platform/windows/wide.h"

// After <windows.h>, which they build on.
// clang-format off
#include <wincrypt.h>
#include <dpapi.h>
// clang-format on

namespace vc {

namespace {

enum class Direction { Seal, Open };

Result<std::string> transform(std::string_view bytes, Direction direction) {
  bool sealing = direction == Direction::Seal;
  if (bytes.empty()) return fail("nothing to encrypt");
  if (bytes.size() > MAXDWORD) return fail("the data is too large to encrypt");
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB out{0, nullptr};
  BOOL done =
      sealing
          ? ::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
          : ::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!done) return fail(win::lastError());
  std::string copy(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (!sealing) ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return copy;
}

}  // namespace

Result<std::string> protect(std::string_view bytes) {
  return transform(bytes, Direction::Seal);
}
Result<std::string> unprotect(std::string_view bytes) {
  return transform(bytes, Direction::Open);
}

}  // namespace vc

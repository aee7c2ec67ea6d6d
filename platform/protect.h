// Per-user data protection: bytes that only the same user on the same machine can read back.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace vc {

[[nodiscard]] Result<std::string> protect(std::string_view bytes);
[[nodiscard]] Result<std::string> unprotect(std::string_view bytes);

}  // namespace vc

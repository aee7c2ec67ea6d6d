// Whether a Binance API key may only read: the answer of its restrictions endpoint
// judged permission by permission.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace vc {

// Succeeds when "enableReading" is true and no other power is switched on; otherwise the
// sentence that tells the user what to change on Binance.
[[nodiscard]] Status readOnlyVerdict(const nlohmann::json& restrictions);

}  // namespace vc

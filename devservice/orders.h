// Orders queued for MetaTrader accounts, as the heartbeat hands them out.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace vc::dev {

// A checked order from what a page or a script asked for: login (≥ 1), symbol, side
// ("buy"/"sell"), type, volume and the optional ticket, price, sl and tp. It gets a fresh
// id and the time it was made.
[[nodiscard]] Result<nlohmann::json> makeOrder(const nlohmann::json& input);

// The members the heartbeat answer carries of a queued order.
nlohmann::json orderForHeartbeat(const nlohmann::json& order);

}  // namespace vc::dev

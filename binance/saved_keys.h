// The names under which the linked Binance key is kept among the sign-in record's keys.
#pragma once

namespace vc::binancekey {

inline constexpr const char* kKey = "binance_key";
inline constexpr const char* kSecret = "binance_secret";

}  // namespace vc::binancekey

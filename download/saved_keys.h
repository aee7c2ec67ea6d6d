// The names under which a download's Twelve Data key and OANDA token are kept among the
// sign-in record's keys, once a download with them worked.
#pragma once

namespace vc::downloadkey {

inline constexpr const char* kTwelveData = "twelvedata";
inline constexpr const char* kOanda = "oanda";
inline constexpr const char* kOandaAccount = "oanda_account";

}  // namespace vc::downloadkey

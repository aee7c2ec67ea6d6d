// The names under which the MetaTrader 5 sign-in is kept among the sign-in record's keys.
#pragma once

namespace vc::mt5key {

inline constexpr const char* kLogin = "mt5_login";
inline constexpr const char* kServer = "mt5_server";
inline constexpr const char* kPassword = "mt5_password";
inline constexpr const char* kSymbol = "mt5_symbol";
inline constexpr const char* kAll[] = {kLogin, kServer, kPassword, kSymbol};

// The key that signs the files of the link add-on (metatrader/link_key.h); not part of the
// MetaTrader sign-in, so it stays when that sign-in is removed.
inline constexpr const char* kLinkKey = "mt5_link_key";

}  // namespace vc::mt5key

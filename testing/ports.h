// The fixed ports that the development build points the outside services at (see
// scripts/build). End-to-end tests that run the real executable against a fake of one of
// these services listen on its port and hold the lock "port_<number>" (vc_subsystem LOCKS).
#pragma once

namespace vc::testing {

inline constexpr int kDevServicePort = 47300;  // the development service for scripts/demo
inline constexpr int kBinanceSpotPort = 47301;
inline constexpr int kBinanceDataPort = 47302;
inline constexpr int kBinanceFuturesPort = 47303;
inline constexpr int kTwelveDataPort = 47304;
inline constexpr int kOandaLivePort = 47305;
inline constexpr int kOandaPracticePort = 47306;
inline constexpr int kNodeDistPort = 47307;

}  // namespace vc::testing

/*
 * Turns the settings fixed at build time into the version text, the User-Agent and the service
 * addresses; nothing is read at run time.
 */
#include "core/endpoints.h"

#include "build_settings.h"
#include "core/text.h"

namespace vc {

const char* const kVersion = VC_BUILD_VERSION;

std::string userAgent() {
  return std::string("VelmoraCharts-Windows/") + kVersion;
}

Endpoints Endpoints::fromBuild() {
  Endpoints e;
  e.service = VC_BUILD_SERVICE_URL;
  // The one setting holding a list: its text is split into separate origins.
  e.appOrigins = splitBlanks(VC_BUILD_APP_ORIGINS);
  e.binanceSpot = VC_BUILD_BINANCE_SPOT_URL;
  e.binanceData = VC_BUILD_BINANCE_DATA_URL;
  e.binanceFutures = VC_BUILD_BINANCE_FUTURES_URL;
  e.twelveData = VC_BUILD_TWELVEDATA_URL;
  e.oandaLive = VC_BUILD_OANDA_LIVE_URL;
  e.oandaPractice = VC_BUILD_OANDA_PRACTICE_URL;
  e.nodeDist = VC_BUILD_NODE_DIST_URL;
  e.nodeArchiveSha256 = VC_BUILD_NODE_ARCHIVE_SHA256;
  return e;
}

}  // namespace vc

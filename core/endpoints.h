// The base addresses of the outside services (and the checksum of what is downloaded from
// one of them), from the build settings. Code reads them
// through the Env, so that tests can point them at fakes.
#pragma once

#include <string>
#include <vector>

namespace vc {

// The version string of the build, printed after "Velmora Charts for Windows ".
extern const char* const kVersion;

// The User-Agent of every request: "VelmoraCharts-Windows/" and the version string.
std::string userAgent();

struct Endpoints {
  std::string service;                  // the service's default address
  std::vector<std::string> appOrigins;  // the web app's public origins
  std::string binanceSpot;
  std::string binanceData;  // the public market-data address
  std::string binanceFutures;
  std::string twelveData;
  std::string oandaLive;
  std::string oandaPractice;
  std::string nodeDist;
  // The SHA-256 (lower-case hexadecimal) of the Node.js archive downloaded from nodeDist.
  std::string nodeArchiveSha256;

  static Endpoints fromBuild();
};

}  // namespace vc

// Whether a data engine already answers on its port.
#pragma once

#include <string>

#include "engine/launcher.h"
#include "platform/http.h"

namespace vc {

// "http://127.0.0.1:37077", the base of the engine's addresses.
std::string engineAddress(int port = kEnginePort);

// True when GET /api/health answers 200 with "personal": true within 1.5 seconds.
bool engineRunning(HttpClient& http, int port = kEnginePort);

}  // namespace vc

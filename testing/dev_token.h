// A sign-in token from a development service that approves sign-ins by itself.
#pragma once

#include <map>
#include <string>

namespace vc::testing {

// Runs the device flow against the development service on 127.0.0.1:`port` (started with
// auto-approve) and returns the token; empty when it didn't give one.
std::string devServiceToken(int port);

// isolatedEnv(home) signed in to the development service on 127.0.0.1:`port`: its token and
// address are set (the token is empty when the service didn't give one).
std::map<std::string, std::string> signedInEnv(const std::string& home, int port);

}  // namespace vc::testing

// Listening on the fixed ports of the development build.
#pragma once

#include <httplib.h>

namespace vc::testing {

// Binds the server to 127.0.0.1:`port`, allowing the port's connections of an earlier test
// that still linger in TIME_WAIT; a port another program listens on is still refused. Port 0
// takes any free port. The bound port, or -1.
int bindTestPort(httplib::Server& server, int port);

}  // namespace vc::testing

// A client of the MetaTrader sign-in form for tests: the form's port and token taken from its
// address, requests of a browser, and raw connections that send their request slowly.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

namespace vc::testing {

struct FormClient {
  explicit FormClient(const std::string& address);

  httplib::Result get(const std::string& path) const;
  httplib::Result post(const std::string& path, const httplib::Params& fields) const;
  // A body as it is, with the given content type.
  httplib::Result postBody(const std::string& body, const std::string& contentType) const;

  int port = 0;
  std::string token;
};

// A stand-in for the default browser, as a shell script for the search path: it records the
// path it was asked to open (opened.txt), that file's permissions (opened-mode.txt) and its
// content (opened-page.html) in `dir`.
std::string fakeOpenerScript(const std::string& dir);
// The form's address in the page that the opener was given (empty when none).
std::string formAddressOpened(const std::string& dir);

// A connection to 127.0.0.1 that has sent only the start of a request.
class SlowConnection {
 public:
  SlowConnection(int port, const std::string& start);
  ~SlowConnection();
  SlowConnection(const SlowConnection&) = delete;
  SlowConnection& operator=(const SlowConnection&) = delete;

  // Sends one more byte of the request; false once the server has closed the connection.
  bool trickle();
  // True when the server closed the connection within `timeout`.
  bool closedWithin(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
};

}  // namespace vc::testing

// Another host for redirect tests: a server on 127.0.0.2 (the loopback network holds every
// 127.x address, and to a client it is a host of its own) that notes each request reaching it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/loopback_server.h"

namespace vc::testing {

struct Arrival {
  std::string method;
  std::string target;                          // path and query
  std::map<std::string, std::string> headers;  // names lower-cased
};

class OtherHost {
 public:
  OtherHost();
  OtherHost(const OtherHost&) = delete;
  OtherHost& operator=(const OtherHost&) = delete;

  // "http://127.0.0.2:<port>"
  std::string url() const;
  // "127.0.0.2:<port>", as an address names its host.
  std::string host() const;
  std::vector<Arrival> arrivals() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Arrival> arrivals_;
  LoopbackServer server_{"127.0.0.2"};  // last: it stops before what its handlers note goes
};

}  // namespace vc::testing

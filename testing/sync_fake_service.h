// A small stand-in for the service's import calls, for in-process tests of the sync loop:
// it records every upload and live post and answers as it is told.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vc::testing {

class SyncFakeService {
 public:
  struct Call {
    std::string name;   // the "name" query value
    std::string query;  // the whole query, keys sorted as sent
    std::string body;
  };

  SyncFakeService();  // listens on a free port of 127.0.0.1
  ~SyncFakeService();
  SyncFakeService(const SyncFakeService&) = delete;
  SyncFakeService& operator=(const SyncFakeService&) = delete;

  std::string address() const;

  // Answers every upload (or live post) with this status and message from now on; 0 for success.
  void refuseUploads(int status, const std::string& message = "");
  void refuseLive(int status, const std::string& message = "");

  // The list of imports answers with `count` files already on the service, and the plan's
  // size limit `mb` (0: none).
  void listImports(int count, int mb = 0);
  // How many times the list of imports was asked for.
  int infoCalls() const;

  // Runs inside every upload before it is answered, as if the upload took that long.
  void whileUploading(std::function<void(const Call&)> action);

  std::vector<Call> uploads() const;
  std::vector<Call> livePosts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vc::testing

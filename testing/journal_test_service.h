// For the journal's tests: the development service on a random port with a signed-in token,
// and what it has received.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "devservice/devservice.h"
#include "platform/fs.h"
#include "testing/run_program.h"

namespace vc::testing {

class JournalService {
 public:
  JournalService() : service_({fs::path(dir_.path()), 0, true}) {
    EXPECT_TRUE(service_.start());
    httplib::Client client("127.0.0.1", service_.port());
    auto started = client.Post("/auth/device/start", "{}", "application/json");
    EXPECT_TRUE(started);
    std::string code = nlohmann::json::parse(started->body)["device_code"];
    auto granted =
        client.Post("/auth/device/token", nlohmann::json{{"device_code", code}}.dump(), "application/json");
    EXPECT_TRUE(granted && granted->status == 200);
    token_ = nlohmann::json::parse(granted->body)["token"];
  }

  std::string address() const { return service_.address(); }
  const std::string& token() const { return token_; }

  // Turns the journal on or off in the plan; off answers 403.
  void allowJournal(bool allowed) {
    httplib::Client client("127.0.0.1", service_.port());
    auto set = client.Post("/dev/plan", nlohmann::json{{"journal", allowed}}.dump(), "application/json");
    EXPECT_TRUE(set && set->status == 200);
  }

  // The journal the service keeps: account key → {"account", "trades", "uploads", "last_saved"}.
  nlohmann::json journal() const {
    auto text = readFile(fs::path(dir_.path()) / "journal.json");
    if (!text) return nlohmann::json::object();
    return nlohmann::json::parse(*text);
  }

  // The service's page.
  std::string page() const {
    httplib::Client client("127.0.0.1", service_.port());
    auto got = client.Get("/");
    return got ? got->body : std::string();
  }

  int uploads(const std::string& account) const {
    auto all = journal();
    return all.contains(account) ? all[account].value("uploads", 0) : 0;
  }

 private:
  TempDir dir_;
  dev::DevService service_;
  std::string token_;
};

}  // namespace vc::testing

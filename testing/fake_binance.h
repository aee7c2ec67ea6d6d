// A fake Binance for tests: real HTTP servers on 127.0.0.1, one for the spot address and
// one for the USD-M futures address, that check keys, signatures, timestamps and
// recvWindow as Binance does and serve a user's account, positions, income and fills.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vc::testing {

// One Binance user behind an API key.
struct FakeBinanceAccount {
  std::string secret;
  // The answer of /sapi/v1/account/apiRestrictions.
  nlohmann::json restrictions = {{"ipRestrict", false}, {"enableReading", true}};
  std::int64_t uid = 0;
  nlohmann::json balances = nlohmann::json::array();  // {"asset","free","locked"}
  bool futures = true;                                // false: the futures address refuses the key (-2015)
  std::string walletBalance = "0";
  std::string marginBalance = "0";
  nlohmann::json positions = nlohmann::json::array();               // {"symbol","positionAmt","positionSide"}
  nlohmann::json income = nlohmann::json::array();                  // {"symbol","incomeType","time",...}
  std::map<std::string, std::vector<nlohmann::json>> spotFills;     // by symbol, ascending ids
  std::map<std::string, std::vector<nlohmann::json>> futuresFills;  // by symbol
};

// One request that reached the fake, after its checks.
struct FakeBinanceRequest {
  std::string path;
  std::map<std::string, std::string> params;  // the last value of each name
  std::string apiKey;
};

// How the fake answers the requests after a call of answerNext.
struct FakeBinanceAnswer {
  int status = 429;
  std::string body;      // empty: Binance's own body for 429 and 418
  int retryAfter = 0;    // seconds, sent as Retry-After when not 0
  std::string path;      // only requests to this path; empty: any request
  std::string location;  // sent as Location when not empty (a redirect)
};

struct FakeBinanceOptions {
  int spotPort = 0;  // 0: any free port
  int futuresPort = 0;
};

class FakeBinance {
 public:
  explicit FakeBinance(FakeBinanceOptions options = {});
  ~FakeBinance();
  FakeBinance(const FakeBinance&) = delete;
  FakeBinance& operator=(const FakeBinance&) = delete;

  std::string spotUrl() const;
  std::string futuresUrl() const;

  void addAccount(const std::string& key, FakeBinanceAccount account);
  // Changes an account in place, under the fake's lock.
  void editAccount(const std::string& key, const std::function<void(FakeBinanceAccount&)>& change);
  // Symbols that the spot exchange lists; myTrades of any other symbol fails with -1121.
  void listSpotSymbols(std::set<std::string> symbols);
  // Binance's clock runs this many milliseconds ahead of the PC's (behind when negative).
  void setClockOffset(std::int64_t millis);
  // The next `count` requests (to answer.path when it is given) get this answer instead.
  void answerNext(FakeBinanceAnswer answer, int count = 1);

  std::vector<FakeBinanceRequest> requests() const;
  std::vector<FakeBinanceRequest> requestsTo(const std::string& path) const;
  void clearRequests();

  std::int64_t serverTimeMs() const;

 private:
  void route(httplib::Server& server);
  void handle(const httplib::Request& request, httplib::Response& response);
  bool admitted(const httplib::Request& request, httplib::Response& response, FakeBinanceAccount*& account);
  nlohmann::json serve(const std::string& path, const std::map<std::string, std::string>& params,
                       FakeBinanceAccount& account, int& status);

  mutable std::mutex mutex_;
  std::map<std::string, FakeBinanceAccount> accounts_;
  std::set<std::string> spotSymbols_;
  std::int64_t clockOffset_ = 0;
  std::vector<FakeBinanceAnswer> pending_;
  std::vector<FakeBinanceRequest> log_;

  std::unique_ptr<httplib::Server> spot_;
  std::unique_ptr<httplib::Server> futures_;
  int spotPort_ = 0;
  int futuresPort_ = 0;
  std::thread spotThread_;
  std::thread futuresThread_;
};

}  // namespace vc::testing

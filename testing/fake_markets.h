// Fakes of the public market-data APIs that `get` downloads from: Binance klines, Twelve
// Data time series and OANDA instrument candles. Each is a real HTTP server on 127.0.0.1
// that pages as the real API does, leaves the gaps real series have, answers rate limits
// and refuses bad symbols, keys and tokens with the real API's answers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

// The synthetic price series all fakes serve: deterministic from the candle's time.
struct FakeCandle {
  std::int64_t time;  // opening time, Unix seconds
  double open, high, low, close, volume;
};
FakeCandle fakeCandle(std::int64_t time, std::int64_t seconds);

// An answer given instead of the API's own.
struct FakeAnswer {
  int status = 400;
  std::string body;        // JSON
  std::string retryAfter;  // sent as Retry-After when not empty
};

// An HTTP server on 127.0.0.1 with a log of the requests it answered.
class FakeMarket {
 public:
  FakeMarket(const FakeMarket&) = delete;
  FakeMarket& operator=(const FakeMarket&) = delete;
  virtual ~FakeMarket();

  int port() const { return port_; }
  std::string url() const;

  // Path and query of every request so far, in order.
  std::vector<std::string> requests() const;
  // The value of one query parameter of the n-th request (0-based).
  std::string param(std::size_t request, const std::string& name) const;
  std::size_t requestCount() const;

  // Answers these requests (1-based numbers) with the API's rate-limit answer, with a
  // Retry-After header when `retryAfter` is not empty.
  void rateLimit(std::set<int> requestNumbers, std::string retryAfter = "");
  // Answers these requests with `answer`.
  void answerWith(std::set<int> requestNumbers, FakeAnswer answer);
  // Runs before the n-th request (1-based) is answered; the download's stop tests use it.
  void onRequest(std::function<void(int number)> hook);
  // Every request gets a 302 to the same path and query at this address (another host),
  // and is not noted; empty answers normally again.
  void redirectTo(std::string base);

 protected:
  // port 0: a free port chosen by the system.
  explicit FakeMarket(int port);
  void start();
  // Ends serving; every derived class calls it first in its destructor, so that no request
  // reaches a handler of a half-destroyed object.
  void stop();
  // Records the request; true when it was answered here (a rate limit or a set answer).
  bool arrive(const httplib::Request& request, httplib::Response& response);
  // The API's own rate-limit answer.
  virtual void limitAnswer(httplib::Response& response) const = 0;

  std::unique_ptr<httplib::Server> server_;

 private:
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::vector<std::pair<std::string, std::string>>> params_;
  std::set<int> limited_;
  std::string retryAfter_;
  std::map<int, FakeAnswer> answers_;
  std::function<void(int)> hook_;
  std::string redirect_;
};

// GET /api/v3/klines. Knows BTCUSDT and ETHUSDT; prices are texts with eight decimals.
class FakeBinanceKlines : public FakeMarket {
 public:
  explicit FakeBinanceKlines(int port = 0);
  ~FakeBinanceKlines() override { stop(); }

  // Every klines request gets this status with Binance's answer for it (451: a restricted
  // location, 403: a WAF refusal); 0 answers normally.
  void refuseAll(int status);
  // No candle opens before this time (the symbol's listing).
  void listedFrom(std::int64_t unixSeconds);
  // Candles whose index (time / interval) is a multiple of `every` are missing.
  void dropEvery(std::int64_t every);
  // Candles open at most at this time ("now" of the exchange).
  void latest(std::int64_t unixSeconds);

 private:
  void limitAnswer(httplib::Response& response) const override;
  void klines(const httplib::Request& request, httplib::Response& response);

  int refuse_ = 0;
  std::int64_t listed_ = 0, dropEvery_ = 0, latest_ = 0;
};

// GET /time_series. Knows EUR/USD and XAU/USD (forex: no volume, closed at weekends) and
// AAPL; one key is accepted. No values before `earliest` (the plan's history).
class FakeTwelveData : public FakeMarket {
 public:
  explicit FakeTwelveData(std::string apiKey, int port = 0);
  ~FakeTwelveData() override { stop(); }

  void earliest(std::int64_t unixSeconds);
  void latest(std::int64_t unixSeconds);

 private:
  void limitAnswer(httplib::Response& response) const override;
  void series(const httplib::Request& request, httplib::Response& response);

  std::string key_;
  std::int64_t earliest_ = 0, latest_ = 0;
};

// GET /v3/instruments/{instrument}/candles. Knows EUR_USD, GBP_USD and XAU_USD, closed from
// Friday 21:00 to Sunday 21:00 UTC; one token is accepted. The newest candle is incomplete.
class FakeOanda : public FakeMarket {
 public:
  explicit FakeOanda(std::string token, int port = 0);
  ~FakeOanda() override { stop(); }

  void latest(std::int64_t unixSeconds);

 private:
  void limitAnswer(httplib::Response& response) const override;
  void candles(const httplib::Request& request, httplib::Response& response);

  std::string token_;
  std::int64_t latest_ = 0;
};

}  // namespace vc::testing

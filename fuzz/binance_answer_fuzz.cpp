// Binance's answers as the account link reads them: error answers, the accounts, positions,
// income and fills, through a whole read of the account, and the fills cache on disk.
#include <nlohmann/json.hpp>

#include "binance/account.h"
#include "binance/cache.h"
#include "binance/client.h"
#include "fuzz/scratch.h"

namespace {

// Answers from the input: a JSON object maps a path (such as "/api/v3/account") to its answer
// body; any other input is the body of every answer. A request budget ends paging loops.
class FuzzBinance : public vc::HttpClient {
 public:
  explicit FuzzBinance(std::string_view input) : raw_(input) {
    auto decoded = nlohmann::json::parse(input, nullptr, false);
    if (decoded.is_object()) byPath_ = std::move(decoded);
  }

  vc::Result<vc::HttpAnswer> send(const vc::HttpRequest& request) override {
    if (++requests_ > 64) return vc::fail("GET " + request.url + ": budget spent");
    vc::HttpAnswer answer;
    answer.status = 200;
    answer.body = raw_;
    if (byPath_.is_object()) {
      answer.body = "{}";
      for (const auto& [path, body] : byPath_.items())
        if (!path.empty() && request.url.find(path) != std::string::npos) {
          if (body.is_object() && body.contains("status") && body["status"].is_number_integer()) {
            answer.status = body["status"].get<int>();
            answer.body = body.value("body", nlohmann::json())
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
          } else {
            answer.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
          }
          break;
        }
    }
    return answer;
  }

 private:
  std::string raw_;
  nlohmann::json byPath_;
  int requests_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = vc::fuzz::asText(data, size);
  (void)vc::bnError(400, text);
  vc::bnCache cache = vc::decodeBinanceCache(text);
  (void)vc::decodeBinanceCache(vc::encodeBinanceCache(cache));

  vc::bnClient client{std::make_shared<FuzzBinance>(text), "key", "secret", "https://spot.test",
                      "https://futures.test"};
  (void)client.checkReadOnly();
  vc::bnCache fresh;
  (void)client.read(fresh, 1'766'100'000'000);
  return 0;
}

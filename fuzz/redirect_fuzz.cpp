// The Location headers of a peer's redirects: each line of the input is the Location of the
// next answer. Whatever they say, a key meant for one server never reaches another, and no
// request goes from https back to http.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/scratch.h"
#include "platform/http.h"
#include "platform/url.h"

namespace {

std::string hostOf(const std::string& address) {
  // An address that doesn't parse falls back to a default Url, and lower case makes API.EXAMPLE
  // count as the same host as api.example.
  std::string host = vc::parseUrl(address).value_or(vc::Url{}).hostname();
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

bool carries(const vc::HttpRequest& hop, const std::string& name) {
  for (const auto& [key, value] : hop.headers)
    if (key == name) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(vc::fuzz::asText(data, size));
  std::vector<std::string> locations;
  // The <= lets an empty input, or the end after a final line break, still give one empty
  // Location; "a\n" gives "a" and "". At most 12 are kept.
  for (std::size_t start = 0; start <= text.size() && locations.size() < 12;) {
    std::size_t end = text.find('\n', start);
    locations.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (bool stayOnHost : {false, true}) {
    vc::HttpRequest request{.url = "https://api.example/v1/x?k=1",
                            .headers = {{"Authorization", "Bearer t"}, {"X-MBX-APIKEY", "k"}}};
    request.stayOnHost = stayOnHost;
    std::vector<vc::HttpRequest> hops;
    auto answer = vc::followRedirects(request, [&](const vc::HttpRequest& hop) -> vc::Result<vc::HttpAnswer> {
      hops.push_back(hop);
      vc::HttpAnswer reply;
      // The current hop is already in hops: with 3 locations, hops 1 to 3 are answered with 302
      // and hop 4 with 200.
      reply.status = hops.size() <= locations.size() ? 302 : 200;
      if (reply.status == 302) reply.headers = {{"location", locations[hops.size() - 1]}};
      return reply;
    });
    bool left = false;
    for (std::size_t i = 1; i < hops.size(); ++i) {
      // Once set, left stays set, so a chain that goes to another host and comes back must not
      // regain the Authorization header.
      left = left || hostOf(hops[i].url) != "api.example";
      if (hops[i].url.starts_with("http:") && hops[i - 1].url.starts_with("https:")) std::abort();
      if (left && carries(hops[i], "Authorization")) std::abort();
      if (stayOnHost && left) std::abort();
    }
    // A refused redirect may be reported only when the request asked to stay on its host.
    if (answer && !answer->refusedRedirect.empty() && !stayOnHost) std::abort();
  }
  return 0;
}

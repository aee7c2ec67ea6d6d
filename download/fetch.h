// The HTTP helpers of the download sources: one GET or prepared request, its JSON body
// handed to a decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/http.h"

namespace vc {

// The most of an answer body that is read.
inline constexpr std::uint64_t kMaxPageBytes = 32ull * 1024 * 1024;

// Decodes a JSON body into the caller's destination; false when the body is not the JSON it
// expects. The body is padded for simdjson and may be changed.
using JsonDecoder = std::function<bool(std::string& body)>;

// What the sources read of an answer besides its body, which went to the decoder.
struct PeerAnswer {
  int status = 0;
  std::string retryAfter;  // the Retry-After header, empty when absent
};

// Sends the request to the peer (named in errors: "Binance", "Twelve Data", "OANDA") and,
// when given a decoder, decodes the body. The result is the HTTP status; an error, worded
// for the user, only for a transport failure ("<peer>: ..."), a redirect away from the
// peer's host, or an undecodable body with a status below 300 ("<peer>: unexpected answer:
// ..."). A stop request ends the transfer early.
[[nodiscard]] Result<PeerAnswer> doJSON(HttpClient& http, HttpRequest request, std::string_view peer,
                                        const JsonDecoder& decode);

// A GET with the program's User-Agent, then doJSON.
[[nodiscard]] Result<PeerAnswer> getJSON(HttpClient& http, const std::string& url, std::string_view peer,
                                         const JsonDecoder& decode);

// The text with every occurrence of the secret replaced by "…", so that no error shows it.
std::string hideSecret(std::string text, std::string_view secret);

}  // namespace vc

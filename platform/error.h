// The one error value of the program: a sentence for the user, plus the peer's code
// where a caller must branch on it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace vc {

struct Error {
  // The text shown after "Problem: " or in a ✗ line.
  std::string message;
  // The HTTP status of an error answer from the service (0 when the error is not one).
  int httpStatus = 0;
  // Binance's own error code, when Binance answered with one.
  std::optional<int> binanceCode;
  // Seconds the peer asked to wait before the next try (its Retry-After), 0 when it named none.
  int retryAfterSeconds = 0;
  // Refused before asking, by a rule the peer applies too (the plan's file size): like a 4xx
  // answer, the same request would be refused again.
  bool refusedHere = false;
  // Why no answer came at all (the peer couldn't be reached), in the transport's short
  // words; empty when an answer came or nothing was asked.
  std::string unreachable{};

  const std::string& text() const { return message; }
  bool isApiError() const { return httpStatus != 0; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message), 0, std::nullopt});
}

[[nodiscard]] inline std::unexpected<Error> fail(Error error) {
  return std::unexpected(std::move(error));
}

// An error answer of the service, with its HTTP status.
[[nodiscard]] inline Error apiError(int status, std::string message) {
  return Error{std::move(message), status, std::nullopt};
}

}  // namespace vc

// Returns early with the error of a failed Result or Status.
#define VC_TRY(expr)                                                                \
  do {                                                                              \
    auto&& vc_try_result_ = (expr);                                                 \
    if (!vc_try_result_) return std::unexpected(std::move(vc_try_result_).error()); \
  } while (0)

// Declares or sets `lhs` to the value of a Result, or returns early with its error:
//   VC_TRY_ASSIGN(auto file, ReadOnlyFile::open(path));
// It stands for several statements, so it goes only where a declaration may.
#define VC_TRY_ASSIGN(lhs, ...) VC_TRY_ASSIGN_(VC_TRY_NAME_(vc_try_value_, __LINE__), lhs, __VA_ARGS__)

#define VC_TRY_ASSIGN_(result, lhs, ...)                          \
  auto result = (__VA_ARGS__);                                    \
  if (!result) return std::unexpected(std::move(result).error()); \
  lhs = *std::move(result)
#define VC_TRY_NAME_(prefix, line) VC_TRY_JOIN_(prefix, line)
#define VC_TRY_JOIN_(prefix, line) prefix##line

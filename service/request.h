// Every call to the service goes through here: `request` for signed-in calls, `post` for
// the anonymous JSON calls of the device sign-in.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/env.h"
#include "platform/error.h"
#include "platform/read_only_file.h"

namespace vc {

// What a request sends: nothing, bytes in memory (length announced), or a file streamed
// while it is read (length not announced): one opened already, or one opened by name.
struct RequestBody {
  enum class Kind { None, Bytes, File };
  Kind kind = Kind::None;
  std::string bytes;
  fs::path file;
  std::string contentType;  // sent only when not empty
  std::shared_ptr<const ReadOnlyFile> opened;

  static RequestBody none() { return {}; }
  static RequestBody data(std::string bytes, std::string contentType) {
    return {Kind::Bytes, std::move(bytes), {}, std::move(contentType), nullptr};
  }
  static RequestBody json(const nlohmann::json& value);  // "application/json"
  static RequestBody streamed(fs::path file, std::string contentType) {
    return {Kind::File, {}, std::move(file), std::move(contentType), nullptr};
  }
  static RequestBody streamed(std::shared_ptr<const ReadOnlyFile> file, std::string contentType) {
    fs::path path = file->path();
    return {Kind::File, {}, std::move(path), std::move(contentType), std::move(file)};
  }
};

inline constexpr std::uint64_t kRequestAnswerLimit = 8 * 1024 * 1024;
inline constexpr std::uint64_t kPostAnswerLimit = 1024 * 1024;
inline constexpr std::string_view kAnswerTooLarge =
    "Velmora Charts sent an answer too large to read (over 8 MB). Try again later";

// A signed-in call. Below 300 it succeeds, filling `answer` (when given) from the JSON body;
// an answer that isn't JSON, or too large to read, is then an error. From 300 on it fails
// with an apiError carrying the status, whatever the size of the body. Not signed in: the
// sign-in's error, nothing sent.
[[nodiscard]] Status request(const Env& env, std::string_view method, std::string_view path,
                             const RequestBody& body = {}, nlohmann::json* answer = nullptr);

// The same call, giving the body of a success answer as it came, for a caller that reads
// only part of a large answer.
[[nodiscard]] Result<std::string> requestText(const Env& env, std::string_view method, std::string_view path,
                                              const RequestBody& body = {});

// An anonymous JSON POST. Fails only when no answer came; every status is returned, with
// `answer` (when given) filled as far as the body decodes.
[[nodiscard]] Result<int> post(const Env& env, std::string_view path, const nlohmann::json& body,
                               nlohmann::json* answer = nullptr);

// The innermost cause of a network error: the text after its last ": ".
std::string shortNetErr(const Error& error);

// True for the error of a success answer too large to read (kAnswerTooLarge).
bool isAnswerTooLarge(const Error& error);

// The error of an answer with status 300 or more, from its status and body.
Error answerError(int status, std::string_view body);

}  // namespace vc

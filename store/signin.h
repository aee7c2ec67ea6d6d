// The protected sign-in record, signin.dat in the config folder: the service's token with
// its expiry and the open map of further secrets that other parts of the program keep.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/program_name.h"
#include "platform/error.h"

namespace vc {

struct Saved {
  std::string token;         // the service's bearer token
  std::string server;        // the server address that issued it
  std::string name;          // the user's display name
  std::int64_t expires = 0;  // Unix seconds, 0 = no expiry known
  // Further secrets, under the names their subsystems define: metatrader/saved_keys.h,
  // binance/saved_keys.h, download/saved_keys.h.
  std::map<std::string, std::string> keys;

  bool operator==(const Saved&) const = default;
};

// The largest signin.dat that is read: the record is a few keys, well under this.
inline constexpr std::uint64_t kSigninFileLimit = 1024 * 1024;

// The record; a missing, unreadable, foreign, damaged or oversized file gives an empty one.
Saved loadSaved(const Env& env);

// Writes the whole record (temporary file, flush, rename).
[[nodiscard]] Status store(const Env& env, const Saved& record);

// The way every writer changes the record: load, change the fields it owns, store all of it,
// so keys it doesn't know survive; under a lock across processes (signin.dat.lock), so that
// two windows changing the record at once each keep their change.
[[nodiscard]] Status updateSaved(const Env& env, const std::function<void(Saved&)>& change);

// The token for requests to the service: VELMORA_CHARTS_TOKEN when set, else the saved one
// when it belongs to this server and has not run out (a minute's margin).
[[nodiscard]] Result<std::string> token(const Env& env);

// The rules of token(), apart from the file and the clock.
[[nodiscard]] Result<std::string> tokenOf(const Saved& record, std::string_view server,
                                          std::string_view fromEnvironment, std::int64_t now);

// The record's JSON text (keys left out when empty) and its lenient reading.
std::string encodeSaved(const Saved& record);
Saved decodeSaved(std::string_view json);

inline constexpr std::string_view kNotSignedIn =
    "this PC isn't signed in to Velmora Charts yet. Run " VC_PROGRAM " login";
inline constexpr std::string_view kSignInRunOut =
    "this PC's sign-in has run out (it lasts 30 days). Run " VC_PROGRAM " login";

}  // namespace vc

// The order relay: the MetaTrader 5 account and its book to the service once a second,
// the orders of the web app to the add-on as order files, and the add-on's results back.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/env.h"
#include "sync/pass.h"

namespace vc {

struct mt5Account {
  std::int64_t login = 0;
  std::string server;
  std::string company;
  std::string name;
  std::string currency;
  std::string mode;
  double leverage = 0;
  double balance = 0;
  double equity = 0;
  bool trading = false;

  nlohmann::ordered_json toJson() const;
};

struct mt5Order {
  std::string id;
  std::int64_t ticket = 0;
  std::int64_t login = 0;
  std::string symbol;
  std::string side;
  std::string type;
  double volume = 0;
  std::optional<double> price;
  std::optional<double> sl;
  std::optional<double> tp;
  std::int64_t created = 0;

  // The order exactly as the service sent it. A member present in a form this PC doesn't
  // understand (a number sent as text, a number that isn't finite or, for `ticket`, `login`
  // and `created`, whole; a side or type that isn't one of the known words) fails the
  // order; a missing or null member keeps its meaning (empty text, 0, no price).
  [[nodiscard]] static Result<mt5Order> fromJson(const nlohmann::json& value);
};

// What the account files of the link folder say.
struct accountLook {
  // The account of the newest account file signed with the link key and written at most
  // 30 s before `now`; a file dated more than 60 s after `now`, a link or a file over 64 KB
  // is passed over.
  std::optional<mt5Account> account;
  // A fresh account file came without a valid signature: an add-on from before the link key,
  // or installed with another one.
  bool unsignedFresh = false;
};
// `files` names the account files to look at (accountFiles of the loop's listing).
accountLook currentAccount(const fs::path& linkDir, const std::vector<std::string>& files, std::int64_t now,
                           std::string_view key);
// The names of the account files (account_<login>.txt, no link) among a listing's entries.
std::vector<std::string> accountFiles(const std::vector<DirEntry>& entries);

// The book file's bytes when it is fresh, of this account and small enough to send.
std::optional<std::string> readBook(const fs::path& linkDir, std::int64_t login, std::int64_t now);

// The book to send of a book file's bytes: a JSON object of this login written from 30 s
// before `now` to 60 s after it; a byte-order mark dropped and bytes that aren't UTF-8
// replaced, the rest unchanged.
std::optional<std::string> bookForHeartbeat(std::string_view bytes, std::int64_t login, std::int64_t now);

// 8 to 64 characters, each a hexadecimal digit or "-".
bool validOrderId(std::string_view id);

// A valid id, symbol, side and type free of control characters and "=", and finite numbers.
bool orderFieldsFit(const mt5Order& order);

// The JSON the service is told of a result file's text.
std::string resultBody(std::string_view resultText);

// The eleven LF lines of an order file, before its auth line.
std::string orderText(const mt5Order& order);

// The answer to an order the relay refuses to pass on: sent to the service as its result.
inline constexpr std::string_view kNotUnderstood =
    "The order arrived in a form this PC doesn't understand. Nothing was placed.";
inline constexpr std::string_view kOrdersFolderLinked =
    "This PC's MetaTrader orders folder is a link to another place, so the order didn't go to MetaTrader. "
    "Nothing was placed.";

struct Mt5Posted {
  int status = 0;
  std::optional<Error> error;
};

// POSTs a JSON body to the service: 200 for success, the status for the service's error
// answers other than 401, status 0 with the error for everything else.
Mt5Posted mt5Post(const Env& env, std::string_view path, const std::string& body, nlohmann::json* answer);

// A result file the service refused, and when it goes again.
struct resultRetry {
  std::chrono::seconds wait{0};
  WallClock::time_point next{};
  std::int64_t firstRefused = 0;  // Unix seconds
  bool ours = false;              // the result of an order this relay wrote
};

// What the relay remembers between passes: its gate, the account it last announced, the
// order ids it has written (so that an order handed out again is never written twice), the
// link key and the result files the service refused.
struct RelayMemory {
  WallClock::time_point relayNext{};            // a relay pass is skipped until then
  std::int64_t relayLogin = 0;                  // the account last announced as linked
  std::map<std::string, std::int64_t> written;  // id → Unix seconds of the write
  static constexpr std::int64_t kKeepSeconds = 600;
  std::string key;                             // the link key, empty until one is saved
  WallClock::time_point keyLookNext{};         // the sign-in record is read for it again from then
  std::map<std::string, resultRetry> refused;  // result file name → its next try
  // Result files posted in one pass at most: a pile of them can't hold up the heartbeat.
  static constexpr int kResultsPerPass = 5;
  // A result the service refuses this long is given up.
  static constexpr std::int64_t kGiveUpSeconds = 86400;
};

// One relay pass; at most one a second.
void mt5Relay(PassContext& pass, RelayMemory& memory);

// The relay as a step of the sync loop, with its own memory.
passStep relayStep();

}  // namespace vc

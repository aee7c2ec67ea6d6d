// The order, result, account and book files that the program and the MetaTrader link
// add-on exchange in the link folder: their names, folders, keys and the add-on's answers.
// The candle files' names and the shared folder and ".tmp" suffix are in link/candle_files.h.
// The add-on's two sources spell every one of them the same way (addon_contract_test.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/candle_files.h"
#include "link/numbered_name.h"

namespace vc::link {

// ---- Orders and results ----------------------------------------------------------------

// Subfolders of the link folder.
inline constexpr std::string_view kOrdersFolder = "orders";
inline constexpr std::string_view kResultsFolder = "results";

// orders/<id>.txt, claimed by renaming it to orders/<id>.taken; answered by results/<id>.txt.
inline constexpr std::string_view kOrderExtension = ".txt";
inline constexpr std::string_view kClaimedExtension = ".taken";
inline constexpr std::string_view kResultExtension = ".txt";

// The add-on's own memory of the order ids it has handled: handled/<id>.txt holding the Unix
// seconds it was handled on its first line, then the result it answered (written again when
// the id comes again); one file an id so that copies on several charts never lose one.
inline constexpr std::string_view kHandledFolder = "handled";
inline constexpr std::string_view kHandledExtension = ".txt";
// How long a handled id is remembered: far longer than an order stays valid.
inline constexpr std::int64_t kHandledKeepSeconds = 172800;

// The keys of an order file, in the order the program writes them.
namespace orderKey {
inline constexpr std::string_view kId = "id";
inline constexpr std::string_view kTicket = "ticket";
inline constexpr std::string_view kLogin = "login";
inline constexpr std::string_view kSymbol = "symbol";
inline constexpr std::string_view kSide = "side";
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kVolume = "volume";
inline constexpr std::string_view kPrice = "price";
inline constexpr std::string_view kSl = "sl";
inline constexpr std::string_view kTp = "tp";
inline constexpr std::string_view kCreated = "created";
}  // namespace orderKey
inline constexpr std::array<std::string_view, 11> kOrderKeys = {
    orderKey::kId,   orderKey::kTicket, orderKey::kLogin,  orderKey::kSymbol,
    orderKey::kSide, orderKey::kType,   orderKey::kVolume, orderKey::kPrice,
    orderKey::kSl,   orderKey::kTp,     orderKey::kCreated};

// Values of an order's `side` and `type`.
inline constexpr std::string_view kSideBuy = "buy";
inline constexpr std::string_view kSideSell = "sell";
inline constexpr std::string_view kTypeMarket = "market";
inline constexpr std::string_view kTypeLimit = "limit";
inline constexpr std::string_view kTypeStop = "stop";
inline constexpr std::string_view kTypeClose = "close";
inline constexpr std::string_view kTypeModify = "modify";
inline constexpr std::string_view kTypeCancel = "cancel";

// An order whose `created` is older than this is refused (and another account's order
// younger than this is given back for the copy on that account).
inline constexpr std::int64_t kOrderMaxAgeSeconds = 60;
// An order whose `created` is further ahead of the PC's clock than this is refused: the
// service made it, so the PC's clock is behind.
inline constexpr std::int64_t kOrderMaxAheadSeconds = 60;
// The add-on reads no order file larger than this.
inline constexpr std::int64_t kOrderFileMaxBytes = 64 * 1024;

// The keys of a result file, in the order the add-on writes them.
namespace resultKey {
inline constexpr std::string_view kId = "id";
inline constexpr std::string_view kOk = "ok";
inline constexpr std::string_view kTicket = "ticket";
inline constexpr std::string_view kPrice = "price";
inline constexpr std::string_view kMessage = "message";
}  // namespace resultKey
inline constexpr std::array<std::string_view, 5> kResultKeys = {
    resultKey::kId, resultKey::kOk, resultKey::kTicket, resultKey::kPrice, resultKey::kMessage};

// The add-on's answers that carry no value of the order. Answers with values are built
// from the pieces below them.
namespace answer {
inline constexpr std::string_view kTooOld = "The order was more than 60 seconds old. Nothing was placed.";
inline constexpr std::string_view kNoTrading =
    "Turn on Algo Trading in MetaTrader 5 and allow trading for VelmoraChartsLink.";
inline constexpr std::string_view kNoTicket = "No ticket.";
inline constexpr std::string_view kNotPosition = "That ticket is an order, not a position.";
inline constexpr std::string_view kNotOrder = "That ticket is a position, not an order.";
inline constexpr std::string_view kUnknownChange = "Unknown change.";
inline constexpr std::string_view kUnknownType = "Unknown order type.";
inline constexpr std::string_view kClockBehind =
    "This PC's clock is more than a minute behind the time the order was made. Set the clock and place "
    "the order again. Nothing was placed.";
inline constexpr std::string_view kBadSide = "The order's side must be buy or sell. Nothing was placed.";
inline constexpr std::string_view kBadVolume =
    "The order's volume isn't a number above 0. Nothing was placed.";
inline constexpr std::string_view kBadPrice =
    "The order's price, stop loss or take profit isn't a number. Nothing was placed.";
inline constexpr std::string_view kNotNoted =
    "Velmora Charts couldn't note this order in its folder. Nothing was placed.";
// "MetaTrader is on account <login>, not the one you traded from. Nothing was placed."
inline constexpr std::string_view kWrongAccountStart = "MetaTrader is on account ";
inline constexpr std::string_view kWrongAccountEnd = ", not the one you traded from. Nothing was placed.";
// "<symbol> isn't a symbol on this account."
inline constexpr std::string_view kNoSymbolEnd = " isn't a symbol on this account.";
// "Lots must be between <min> and <max> for <symbol>."
inline constexpr std::string_view kLotsStart = "Lots must be between ";
// "Ticket <ticket> is no longer open."
inline constexpr std::string_view kTicketGoneEnd = " is no longer open.";
}  // namespace answer

// ---- Account file ----------------------------------------------------------------------

// account_<login>.txt in the link folder.
inline constexpr std::string_view kAccountPrefix = "account_";
inline constexpr std::string_view kAccountExtension = ".txt";
inline bool isAccountFileName(std::string_view name) {
  return isNumberedName(name, kAccountPrefix, kAccountExtension);
}

namespace accountKey {
inline constexpr std::string_view kLogin = "login";
inline constexpr std::string_view kServer = "server";
inline constexpr std::string_view kCompany = "company";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kCurrency = "currency";
inline constexpr std::string_view kMode = "mode";
inline constexpr std::string_view kLeverage = "leverage";
inline constexpr std::string_view kBalance = "balance";
inline constexpr std::string_view kEquity = "equity";
inline constexpr std::string_view kTrading = "trading";
inline constexpr std::string_view kAt = "at";
}  // namespace accountKey
inline constexpr std::array<std::string_view, 11> kAccountKeys = {
    accountKey::kLogin,    accountKey::kServer,  accountKey::kCompany,  accountKey::kName,
    accountKey::kCurrency, accountKey::kMode,    accountKey::kLeverage, accountKey::kBalance,
    accountKey::kEquity,   accountKey::kTrading, accountKey::kAt};

// Values of the account's `mode`.
inline constexpr std::string_view kModeDemo = "demo";
inline constexpr std::string_view kModeContest = "contest";
inline constexpr std::string_view kModeReal = "real";

// ---- Book file -------------------------------------------------------------------------

// book_<login>.json in the link folder: one JSON object, no line end.
inline constexpr std::string_view kBookPrefix = "book_";
inline constexpr std::string_view kBookExtension = ".json";

namespace bookKey {
inline constexpr std::string_view kLogin = "login";
inline constexpr std::string_view kPositions = "positions";
inline constexpr std::string_view kOrders = "orders";
inline constexpr std::string_view kAt = "at";
}  // namespace bookKey
inline constexpr std::array<std::string_view, 4> kBookKeys = {bookKey::kLogin, bookKey::kPositions,
                                                              bookKey::kOrders, bookKey::kAt};
inline constexpr std::array<std::string_view, 10> kBookPositionKeys = {
    "ticket", "symbol", "side", "volume", "price", "sl", "tp", "profit", "tick_value", "tick_size"};
inline constexpr std::array<std::string_view, 8> kBookOrderKeys = {"ticket", "symbol", "side", "type",
                                                                   "volume", "price",  "sl",   "tp"};

// ---- Signatures ------------------------------------------------------------------------

// Order, result and account files carry one line auth=<signature>: only the program and the
// add-on of this PC know the key, so a file that any other program of the terminal or of the
// user wrote there is told apart. The signature is HMAC-SHA256, in lower-case hexadecimal,
// keyed with the 64 characters of the link key, over the file's signed text (signedText).
inline constexpr std::string_view kAuthKey = "auth";
// The link key: 32 random bytes in lower-case hexadecimal, made once and kept in the
// protected sign-in record; the add-on carries it in its source.
inline constexpr std::size_t kLinkKeyLength = 64;
// The line of the carried add-on source that the install fills with the key.
inline constexpr std::string_view kAddonKeyLine = "#define LINK_KEY \"\"";

// The add-on source with the key between the quotes of its key line; unchanged when it has none.
inline std::string addonWithKey(std::string_view source, std::string_view key) {
  std::string text(source);
  std::size_t at = text.find(kAddonKeyLine);
  if (at != std::string::npos) text.insert(at + kAddonKeyLine.size() - 1, key);
  return text;
}

inline bool isAuthLine(std::string_view line) {
  return line.size() > kAuthKey.size() && line.starts_with(kAuthKey) && line[kAuthKey.size()] == '=';
}

// Calls `each` with every line of a file: the pieces before each LF, and a last piece after
// the last LF when it isn't empty, each without a trailing CR.
template <class Each>
void forEachLine(std::string_view file, Each each) {
  while (!file.empty()) {
    std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    each(line);
  }
}

// The text a file's signature covers: all its lines but the auth line, each followed by one
// LF, in their order.
inline std::string signedText(std::string_view file) {
  std::string out;
  forEachLine(file, [&](std::string_view line) {
    if (isAuthLine(line)) return;
    out.append(line);
    out += '\n';
  });
  return out;
}

// The value of the file's auth line; none when there is none or more than one.
inline std::optional<std::string> authOf(std::string_view file) {
  std::optional<std::string> found;
  int count = 0;
  forEachLine(file, [&](std::string_view line) {
    if (!isAuthLine(line)) return;
    ++count;
    found = std::string(line.substr(kAuthKey.size() + 1));
  });
  return count == 1 ? found : std::nullopt;
}

// ---- Names -----------------------------------------------------------------------------

inline std::string accountFileName(std::int64_t login) {
  return std::string(kAccountPrefix) + std::to_string(login) + std::string(kAccountExtension);
}
inline std::string bookFileName(std::int64_t login) {
  return std::string(kBookPrefix) + std::to_string(login) + std::string(kBookExtension);
}
inline std::string orderFileName(std::string_view id) {
  return std::string(id) + std::string(kOrderExtension);
}
inline std::string claimedFileName(std::string_view id) {
  return std::string(id) + std::string(kClaimedExtension);
}
inline std::string resultFileName(std::string_view id) {
  return std::string(id) + std::string(kResultExtension);
}

}  // namespace vc::link

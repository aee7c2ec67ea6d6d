// The JSON text of trades and account summaries, as both the upload body and the trade
// fingerprint use it: keys in field order, empty optional keys left out, no white space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "journal/account.h"
#include "journal/trade.h"

namespace vc {

std::string toJson(const journalTrade& trade);
std::string toJson(const journalAccount& account);

// {"account":<summary>,"trades":[<trade>,...]}
std::string uploadBody(const journalAccount& account, const std::vector<const journalTrade*>& trades);

// A JSON text literal; <, >, &, U+2028 and U+2029 are escaped too.
std::string jsonText(std::string_view text);

// The first 8 bytes of the SHA-256 of the trade's JSON, as 16 lower-case hex digits.
std::string tradeHash(const journalTrade& trade);

}  // namespace vc

// Broker symbols as the service's journal wants them: cleaned and put into an asset class.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "journal/journal_file.h"

namespace vc {

// Trimmed, with every character other than ASCII letters, digits and . _ ! / - removed, at
// most 40 bytes: "US 30#" gives "US30", " EURUSD.m " gives "EURUSD.m".
std::string cleanSymbol(std::string_view symbol);

// "crypto", "forex", "commodities", "indices", "stocks", "futures" or "other", from the
// symbol's path in the broker's symbol tree first, then from the symbol itself. Digits and
// contract size take no part.
std::string assetClass(std::string_view symbol, std::string_view path, std::int64_t digits, double contract);

// The cleaned symbol and asset class of each broker symbol of a journal, worked out once per
// symbol.
class SymbolClasses {
 public:
  struct entry {
    std::string symbol;  // cleanSymbol
    std::string asset;   // assetClass with the symbol's entry in the journal
  };
  explicit SymbolClasses(const std::map<std::string, mtSymbol, std::less<>>& symbols) : symbols_(symbols) {}
  const entry& of(const std::string& broker);

 private:
  const std::map<std::string, mtSymbol, std::less<>>& symbols_;
  std::unordered_map<std::string, entry> known_;
};

}  // namespace vc

/*
 * Runs tables of broker symbols through cleanSymbol and assetClass and compares the results, with
 * each failing row named by its trace.
 */
#include "journal/symbols.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(CleanSymbol, KeepsLettersDigitsAndFewMarks) {
  struct Case {
    std::string in, out;
  } cases[] = {{" EURUSD.m ", "EURUSD.m"},
               {"US 30#", "US30"},
               {"DAX\u20ac", "DAX"},
               {"XAUUSD+", "XAUUSD"},
               {"BTC/USD_x!-1", "BTC/USD_x!-1"},
               {std::string(50, 'A'), std::string(40, 'A')}};
  // The rows show that a symbol is cut after 40 characters and that the euro sign, three bytes in
  // UTF-8, goes as a whole.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanSymbol(c.in), c.out);
  }
}

TEST(AssetClass, PathFirstThenSymbol) {
  struct Case {
    const char *symbol, *path, *asset;
  } cases[] = {
      {"EURUSD", "Forex\\Majors\\EURUSD", "forex"},
      {"X", "FX\\Minors", "forex"},
      {"XAUUSD", "Metals", "commodities"},
      {"XAUUSD", "", "commodities"},
      {"USOIL", "", "commodities"},
      {"BTCUSD", "", "crypto"},
      {"EURUSD.m", "", "forex"},
      {"GER40", "", "indices"},
      {"AAPL", "", "other"},
      {"X", "Commodities\\Index", "commodities"},
      {"X", "Crypto\\Coins", "crypto"},
      {"US30.cash", "CFD\\Cash", "indices"},
      {"AAPL", "Stocks\\US", "stocks"},
      {"ES", "Futures", "futures"},
      {"eurusd", "", "forex"},
      {"EUR", "", "other"},
  };
  // A path that names a class wins over the symbol; where it names none, as in CFD\Cash, the
  // symbol decides, so US30.cash becomes indices.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + " " + c.path);
    EXPECT_EQ(assetClass(c.symbol, c.path, 5, 100000), c.asset);
  }
}

}  // namespace
}  // namespace vc

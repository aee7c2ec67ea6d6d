/*
 * Feeds sample restriction answers to readOnlyVerdict and compares the whole sentence shown to the
 * user. The cases separate three outcomes: accepted, refused for extra powers, and refused because
 * the key can't read.
 */
#include "binance/permissions.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

using nlohmann::json;

// Follows the list of powers directly, so it begins with the full stop that ends the first
// sentence.
const std::string kCanAlsoEnd =
    ". For your safety Velmora only takes a read-only key: on Binance (API Management) edit it so only "
    "Enable "
    "Reading is ticked, or make a new one";
const std::string kCantRead = "this key can't read your account. On Binance, tick Enable Reading for it";

// The switch for read-only FIX access is on and must not count as a power, though its name starts
// with "enable".
TEST(ReadOnlyKey, AcceptsAKeyThatOnlyReads) {
  EXPECT_TRUE(readOnlyVerdict(json::parse(R"({"ipRestrict":false,"createTime":1698645219000,
      "enableReading":true,"enableWithdrawals":false,"enableFutures":false,"enableFixReadOnly":true,
      "enableFixApiTrade":false,"tradingAuthorityExpirationTime":1700000000000})")));
}

// The words are sorted by their own text, not by the switch names, and two switches with the same
// words give them once, as both option switches do. Unknown switches follow under their raw names.
// The last four cases lack a true enableReading, which outranks the rest: even with withdrawals
// on, only the can't-read text appears.
TEST(ReadOnlyKey, RefusesWithTheSortedWordsOfEveryPower) {
  struct Case {
    const char* answer;
    const char* words;  // after "this key "; empty: the can't-read text
  } cases[] = {
      {R"({"enableReading":true,"enableWithdrawals":true,"enableFutures":true})",
       "can also trade futures, withdraw"},
      {R"({"enableReading":true,"enableWithdrawals":true,"enableSpotAndMarginTrading":true,"enableFutures":true,
          "enableMargin":true,"enableInternalTransfer":true,"permitsUniversalTransfer":true,
          "enableVanillaOptions":true})",
       "can also make transfers, move money between accounts, trade futures, trade options, trade spot and "
       "margin, "
       "use "
       "margin, withdraw"},
      {R"({"enableReading":true,"enablePortfolioMarginTrading":true})",
       "can also trade with portfolio margin"},
      {R"({"enableReading":true,"enableFixApiTrade":true,"enableFixReadOnly":true})",
       "can also trade through FIX"},
      {R"({"enableReading":true,"enableOptions":true,"enableVanillaOptions":true})",
       "can also trade options"},
      {R"({"enableReading":true,"permitsSubAccounts":true,"enableCopyTrading":true,"enableFutures":true})",
       "can also trade futures, and has permissions Velmora Charts doesn't know (enableCopyTrading, "
       "permitsSubAccounts)"},
      {R"({"enableReading":true,"enableNewThing":true})",
       "has permissions Velmora Charts doesn't know (enableNewThing)"},
      {R"({"enableReading":false,"enableWithdrawals":true})", ""},
      {R"({"enableReading":"true"})", ""},
      {R"({"enableWithdrawals":false})", ""},
      {R"([])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto verdict = readOnlyVerdict(json::parse(c.answer));
    ASSERT_FALSE(verdict);
    // Empty words select the can't-read sentence, which has no list and no common ending.
    std::string expected = *c.words ? std::string("this key ") + c.words + kCanAlsoEnd : kCantRead;
    EXPECT_EQ(verdict.error().message, expected);
  }
}

// Only the JSON value true switches a power on, so the text "true" and the number 1 are passed
// over. The field canTrade is true but has neither prefix that marks a power.
TEST(ReadOnlyKey, IgnoresFalseAndNonBooleanPowersAndOtherFields) {
  EXPECT_TRUE(readOnlyVerdict(json::parse(
      R"({"enableReading":true,"enableFutures":"true","enableMargin":1,"ipRestrict":true,"canTrade":true})")));
}

}  // namespace
}  // namespace vc

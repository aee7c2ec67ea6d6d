/*
 * Feeds word lists to parseFlags and compares the flags and positional words that come out, with
 * the edge cases of the grammar as table rows.
 */
#include "core/flags.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

struct FlagCase {
  std::vector<std::string> words;
  std::map<std::string, std::string> flags;
  std::vector<std::string> positional;
};

TEST(ParseFlags, FollowsTheGrammar) {
  // A flag takes the next word as its value unless that word starts with -- or is missing, when it
  // reads "true". A single dash makes a positional word, a bare -- is a flag with an empty name,
  // and the last of two equal flags wins.
  const FlagCase cases[] = {
      {{"a.csv", "--name"}, {{"name", "true"}}, {"a.csv"}},
      {{"--zone", "UTC", "a.csv"}, {{"zone", "UTC"}}, {"a.csv"}},
      {{"--zone", "--session", "ny", "a.csv"}, {{"zone", "true"}, {"session", "ny"}}, {"a.csv"}},
      {{"--Zone=NY+7"}, {{"zone", "NY+7"}}, {}},
      {{"--zone="}, {{"zone", ""}}, {}},
      {{"binance", "--from", "2026-01-01", "BTCUSDT", "1m"},
       {{"from", "2026-01-01"}},
       {"binance", "BTCUSDT", "1m"}},
      {{"--NAME", "Keep Case"}, {{"name", "Keep Case"}}, {}},
      {{"-x", "--a", "1", "--a", "2"}, {{"a", "2"}}, {"-x"}},
      {{"--", "value", "--"}, {{"", "true"}}, {}},
      {{"--", "value"}, {{"", "value"}}, {}},
      {{"--k=a=b"}, {{"k", "a=b"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    CommandLine line = parseFlags(c.words);
    EXPECT_EQ(line.words, c.positional);
    for (const auto& [name, value] : c.flags) {
      EXPECT_TRUE(line.flags.has(name)) << name;
      EXPECT_EQ(line.flags.get(name), value) << name;
    }
  }
}

TEST(ParseFlags, AbsentFlagReadsEmpty) {
  EXPECT_EQ(parseFlags({"x"}).flags.get("zone"), "");
}

}  // namespace
}  // namespace vc

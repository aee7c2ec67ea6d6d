/*
 * Checks how key=value text is read and the exact names built for the link's files.
 */
#include "metatrader/link_protocol.h"

#include <gtest/gtest.h>

namespace vc::link {
namespace {

using Map = std::map<std::string, std::string>;

TEST(KvParse, ReadsKeyValueLines) {
  struct Case {
    const char* text;
    Map want;
  };
  // Only the first = splits, a line without a key is skipped, the last repeat wins, CR is dropped,
  // spaces in a value stay, and the last line needs no line end.
  const Case cases[] = {
      {"a=b=c\n", {{"a", "b=c"}}},
      {"=x\nnoequals\nk=v\n", {{"k", "v"}}},
      {"k=1\nk=2\n", {{"k", "2"}}},
      {"login=5\r\nserver=Demo 1\r\n", {{"login", "5"}, {"server", "Demo 1"}}},
      {"login=5\nserver=Demo 1\n", {{"login", "5"}, {"server", "Demo 1"}}},
      {"message= spaced \nempty=\nlast=no line end",
       {{"message", " spaced "}, {"empty", ""}, {"last", "no line end"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kvParse(c.text), c.want);
  }
}

TEST(LinkNames, BuildFileNames) {
  EXPECT_EQ(accountFileName(5012345), "account_5012345.txt");
  EXPECT_EQ(bookFileName(7), "book_7.json");
  // An order and its result get the same file name, so the name alone doesn't tell them apart.
  EXPECT_EQ(orderFileName("ab12-cd34"), "ab12-cd34.txt");
  EXPECT_EQ(claimedFileName("ab12-cd34"), "ab12-cd34.taken");
  EXPECT_EQ(resultFileName("ab12-cd34"), "ab12-cd34.txt");
}

}  // namespace
}  // namespace vc::link

/*
 * Checks kvParse on literal text: which lines count, what a value may hold, and that line ends and
 * a byte-order mark leave no trace.
 */
#include "sync/kv_file.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

using Map = std::map<std::string, std::string>;

TEST(KvParse, ReadsTheAddOnsLines) {
  // "=x" has no key and "nothing" has no "=".
  EXPECT_EQ(kvParse("a=b=c\n=x\nnothing\nk=1\nk=2\nempty=\n"),
            (Map{{"a", "b=c"}, {"k", "2"}, {"empty", ""}}));
  EXPECT_EQ(kvParse("login=123\r\nserver=FOREX.com-Live 7\r\n"),
            kvParse("login=123\nserver=FOREX.com-Live 7"));
  EXPECT_EQ(kvParse(" key = value \n")[" key "], " value ");
  EXPECT_TRUE(kvParse("").empty());
}

TEST(KvParse, AByteOrderMarkIsNotPartOfTheFirstKey) {
  EXPECT_EQ(kvParse("\xEF\xBB\xBFlogin=123\nat=5\n"), (Map{{"login", "123"}, {"at", "5"}}));
}

}  // namespace
}  // namespace vc

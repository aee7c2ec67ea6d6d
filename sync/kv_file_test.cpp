#include "sync/kv_file.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

using Map = std::map<std::string, std::string>;

TEST(KvParse, ReadsTheAddOnsLines) {
  EXPECT_EQ(kvParse("a=b=c\n=x\nnothing\nk=1\nk=2\nempty=\n"),
            (Map{{"a", "b=c"}, {"k", "2"}, {"empty", ""}}));
  EXPECT_EQ(kvParse("login=123\r\nserver=FOREX.com-Live 7\r\n"),
            kvParse("login=123\nserver=FOREX.com-Live 7"));
  EXPECT_EQ(kvParse(" key = value \n")[" key "], " value ");
  EXPECT_TRUE(kvParse("").empty());
}

}  // namespace
}  // namespace vc

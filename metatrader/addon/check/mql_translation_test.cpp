#include "metatrader/addon/check/mql_translation.h"

#include <gtest/gtest.h>

namespace vc::mqlcheck {
namespace {

TEST(MqlTranslation, TranslatesOnlyMqlsOwnSyntax) {
  const char* source =
      "#property version \"1.0\"\n"
      "#include <Trade\\Trade.mqh>\n"
      "input string Symbols = \"a[]\"; // the \"symbols\" string x[]\n"
      "string gList[];\n"
      "\n"
      "int Count(const string &list[], char c = '\"')\n"
      "  {\n"
      "   return(ArraySize(list) + Later(\"x\" + \"y\"));\n"
      "  }\n"
      "int Later(string s)\n"
      "  {\n"
      "   return(0);\n"
      "  }\n";
  EXPECT_EQ(translateMql(source, "a.mq5", MqlLanguage::Mql5),
            "#include \"mql5.h\"\n"
            "#line 1 \"a.mq5\"\n"
            "\n"
            "#include \"Trade/Trade.mqh\"\n"
            "const string Symbols = \"a[]\"_s;\n"
            "mql_array<string> gList;\n"
            "\n"
            "#line 6 \"a.mq5\"\n"
            "int Count(const mql_array<string>& list, char c = '\"');\n"
            "#line 10 \"a.mq5\"\n"
            "int Later(string s);\n"
            "#line 6 \"a.mq5\"\n"
            "int Count(const mql_array<string>& list, char c)\n"
            "  {\n"
            "   return(ArraySize(list) + Later(\"x\"_s + \"y\"_s));\n"
            "  }\n"
            "int Later(string s)\n"
            "  {\n"
            "   return(0);\n"
            "  }\n"
            "\n"
            "#include \"mql5_events.h\"\n");
}

}  // namespace
}  // namespace vc::mqlcheck

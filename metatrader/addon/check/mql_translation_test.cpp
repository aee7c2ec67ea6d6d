/*
 * Compares the whole C++ text that translateMql gives for one small MQL5 source, so a change in
 * spacing, line numbering or the class around the program fails the test.
 */
#include "metatrader/addon/check/mql_translation.h"

#include <gtest/gtest.h>

namespace vc::mqlcheck {
namespace {

TEST(MqlTranslation, TranslatesOnlyMqlsOwnSyntax) {
  // The traps are brackets inside a literal, a quoted word and x[] in a comment, and a double
  // quote as a character, which must not open a string.
  const char* source =
      "#property version \"1.0\"\n"
      "#include <Trade\\Trade.mqh>\n"
      "input string Symbols = \"a[]\"; // the \"symbols\" string x[]\n"
      "input int    Bars    = 10;\n"
      "string gList[];\n"
      "\n"
      "int Count(const string &list[], char c = '\"')\n"
      "  {\n"
      "   return(ArraySize(list) + Later(\"x\" + \"y\"));\n"
      "  }\n"
      "int Later(string s, const int copies[])\n"
      "  {\n"
      "   return(0);\n"
      "  }\n";
  EXPECT_EQ(translateMql(source, "a.mq5", MqlLanguage::Mql5),
            "#include \"mql5.h\"\n"
            "#line 2 \"a.mq5\"\n"
            "#include \"Trade/Trade.mqh\"\n"
            "class mql_program : public mql_program_base {\n"
            " public:\n"
            "  using mql_program_base::mql_program_base;\n"
            "#line 1 \"a.mq5\"\n"
            "\n"
            "\n"
            "const string Symbols = mql_input<string>(\"Symbols\", \"a[]\"_s);\n"
            "const int Bars = mql_input<int>(\"Bars\", 10);\n"
            "mql_array<string> gList;\n"
            "\n"
            "int Count(const mql_array<string>& list, char c = '\"')\n"
            "  {\n"
            "   return(ArraySize(list) + Later(\"x\"_s + \"y\"_s));\n"
            "  }\n"
            "int Later(string s, const mql_array_by_value<int> copies)\n"
            "  {\n"
            "   return(0);\n"
            "  }\n"
            "\n"
            "};\n"
            "#include \"mql5_events.h\"\n");
}

}  // namespace
}  // namespace vc::mqlcheck

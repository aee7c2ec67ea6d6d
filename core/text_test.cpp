/*
 * Pins down the exact output of the text helpers with small tables of input and expected text. The
 * rows concentrate on the borders: where decimals change to exponent form, halves that binary
 * can't hold exactly, and byte sequences that are nearly valid UTF-8 or hide control characters.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(Quoted, EscapesLikePercentQ) {
  EXPECT_EQ(quote("nonsense"), "\"nonsense\"");
  EXPECT_EQ(quote("a \"b\"\\c"), "\"a \\\"b\\\"\\\\c\"");
  EXPECT_EQ(quote("tab\tnew\n"), "\"tab\\tnew\\n\"");
  // A control character and a byte that isn't valid UTF-8 come out in the same \x form.
  EXPECT_EQ(quote("\x01\xff"), "\"\\x01\\xff\"");
  EXPECT_EQ(quote("café ✓"), "\"café ✓\"");
}

TEST(ShortestDecimal, RoundTripsWithoutNoise) {
  // 1e-6 and 1e20 are still plain, while 1e-7 and 1e21 take an exponent. Negative zero loses its
  // sign, and 0.1 + 0.2 needs 17 digits to read back as the same double.
  const std::pair<double, const char*> cases[] = {{0.1, "0.1"},
                                                  {1.1, "1.1"},
                                                  {100, "100"},
                                                  {-2.5, "-2.5"},
                                                  {1.08765, "1.08765"},
                                                  {0, "0"},
                                                  {123456789.125, "123456789.125"},
                                                  {0.00001, "0.00001"},
                                                  {1e-6, "0.000001"},
                                                  {1e-7, "1e-7"},
                                                  {1.5e21, "1.5e+21"},
                                                  {-2.5e-9, "-2.5e-9"},
                                                  {1, "1"},
                                                  {-0.0, "0"},
                                                  {1e21, "1e+21"},
                                                  {1e20, "100000000000000000000"},
                                                  {-2.5e-10, "-2.5e-10"},
                                                  {123456.789, "123456.789"},
                                                  {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& [value, want] : cases) EXPECT_EQ(shortestDecimal(value), want) << want;
  // The same value that shortestDecimal writes as 1e-7 must stay free of an exponent here.
  EXPECT_EQ(plainDecimal(1e-7), "0.0000001");
  EXPECT_EQ(plainDecimal(0.01), "0.01");
  EXPECT_EQ(plainDecimal(2), "2");
}

TEST(RoundHalfAway, RoundsTheWrittenDecimal) {
  // 1.005 and 2.675 are stored slightly below the written value, so rounding the binary number
  // would give 1.00 and 2.67.
  EXPECT_DOUBLE_EQ(roundHalfAway(1.005, 2), 1.01);
  EXPECT_DOUBLE_EQ(roundHalfAway(-1.005, 2), -1.01);
  EXPECT_DOUBLE_EQ(roundHalfAway(2.675, 2), 2.68);
  EXPECT_DOUBLE_EQ(roundHalfAway(1.004, 2), 1.0);
  EXPECT_DOUBLE_EQ(roundHalfAway(0.123456785, 8), 0.12345679);
  // Without decimals there is nothing to drop, and the value is returned as it came.
  EXPECT_DOUBLE_EQ(roundHalfAway(7, 2), 7);
}

TEST(FirstNonEmpty, TrimsAndFallsBack) {
  // The winning entry comes back trimmed, and the blank one before it is passed over.
  EXPECT_EQ(firstNonEmpty({"  ", "\t b \n", "c"}), "b");
  EXPECT_EQ(firstNonEmpty({"", " "}), "");
}

TEST(ToLower, CoversUnicodeLetters) {
  EXPECT_EQ(toLower("HELP"), "help");
  // The capital sigma at the end of a word becomes σ, not the final form ς, because letters are
  // mapped without looking at their neighbours.
  EXPECT_EQ(toLower("ÄÖÜ ŁÓDŹ ΣΑΣ ДА"), "äöü łódź σασ да");
}

TEST(Text, CodePoints) {
  // Six code points in nine bytes: the check mark takes three and é takes two.
  EXPECT_EQ(codePoints("✓ café"), 6u);
}

TEST(Utf8Text, BadBytesAreReplacedAndGoodOnesKept) {
  // Marks are counted per byte, not per broken sequence: the surrogate's three bytes give three
  // marks. When the first byte is refused, the continuation bytes behind it are bad on their own.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"Soci\xe9t\xe9", "Soci\uFFFDt\uFFFD"},  // Windows-1252 é
      {"\xc2\xb7 \xe2\x82\xac \xf0\x9f\x93\x88", "\xc2\xb7 \xe2\x82\xac \xf0\x9f\x93\x88"},  // ·, €, an emoji
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // an overlong "/"
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"cut \xe2\x82", "cut \uFFFD\uFFFD"},              // a sequence cut short
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(replaceBadUtf8(in), out) << in;
}

// A service message that would retitle the window, climb a line and forge a "✓" line.
TEST(PrintableText, ControlCharactersBecomeAVisibleMark) {
  // Some literals are split because a hex escape takes in the hex digits that follow it: \x9b
  // directly before 2J would be read with the 2. The last row passes its length, since a plain
  // literal would end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain · € \xf0\x9f\x93\x88", "plain · € \xf0\x9f\x93\x88"},
      {"\x1b]0;pwned\a\x1b[1A\x1b[2K\r12:21  ✓ fine",
       "\uFFFD]0;pwned\uFFFD\uFFFD[1A\uFFFD[2K\uFFFD12:21  ✓ fine"},
      {"one\ntwo\tthree", "one\uFFFDtwo\uFFFDthree"},
      {"del\x7f", "del\uFFFD"},
      {"csi\xc2\x9b"
       "2J nel\xc2\x85",
       "csi\uFFFD"
       "2J nel\uFFFD"},  // C1 controls, written in UTF-8
      {"raw\x9b"
       "2J",
       "raw\uFFFD"
       "2J"},                              // an 8-bit CSI
      {"\xc2\xa0 kept", "\xc2\xa0 kept"},  // no-break space is no control
      {std::string("nul\0", 4), "nul\uFFFD"},
  };
  // A C1 control written in two bytes gives one mark, as does the raw byte 9b; the harmless rest
  // of an escape sequence stays readable.
  for (const auto& [in, out] : cases) EXPECT_EQ(printable(in), out) << in;
}

TEST(Utf8Text, OnlyALeadingByteOrderMarkIsDropped) {
  EXPECT_EQ(withoutByteOrderMark("\xEF\xBB\xBF{}"), "{}");
  // At the end of the text the same three bytes are content and must stay.
  EXPECT_EQ(withoutByteOrderMark("{}\xEF\xBB\xBF"), "{}\xEF\xBB\xBF");
  EXPECT_EQ(withoutByteOrderMark(""), "");
}

}  // namespace
}  // namespace vc

// Small text helpers shared by every subsystem.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vc {

// The text in double quotes with backslash escapes, as %q writes it.
std::string quote(std::string_view text);

// The shortest decimal that reads back as the same double, as numbers go into JSON for the
// service: plain from 1e-6 up to 1e21, exponent form ("1e-7") outside that.
std::string shortestDecimal(double value);

// The shortest decimal that reads back as the same double, never with an exponent
// (0.00001), for the files that the add-on and people read.
std::string plainDecimal(double value);

// `value` rounded half away from zero to `places` decimals.
double roundHalfAway(double value, int places);

// White space removed at both ends.
std::string trim(std::string_view text);

// Unicode lower case of the whole text (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic).
std::string toLower(std::string_view text);
// ASCII upper case.
std::string toUpperAscii(std::string_view text);

// The first entry that is not empty after trimming, trimmed; empty when there is none.
std::string firstNonEmpty(std::initializer_list<std::string_view> texts);

// The number of Unicode code points (for column widths).
std::size_t codePoints(std::string_view text);

// The length of the valid UTF-8 sequence at the start of `bytes` (not empty), 0 when there is
// none: no overlong forms, no surrogates, nothing beyond U+10FFFF.
std::size_t utf8SequenceLength(std::string_view bytes);

// The text without a UTF-8 byte-order mark at its start.
std::string_view withoutByteOrderMark(std::string_view text);

// The text with each byte that doesn't belong to a valid UTF-8 sequence replaced by U+FFFD
// (text written in a Windows code page such as Windows-1252 is not UTF-8).
std::string replaceBadUtf8(std::string_view bytes);

// Text from outside (a peer's message, a file name) made safe to print: each control
// character (C0, DEL, C1) and each byte of no valid UTF-8 sequence becomes U+FFFD, so that no
// such text can move the cursor, retitle the window or start a line of its own.
std::string printable(std::string_view text);
// The same for a printed line that holds such text; its own final line end is kept.
std::string printableLine(std::string_view line);

// The text with &, ', <, > and " as character references, for HTML pages.
std::string htmlEscape(std::string_view text);

// Splits on any run of blanks.
std::vector<std::string> splitBlanks(std::string_view text);

}  // namespace vc

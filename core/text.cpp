/*
 * Handles UTF-8 text and decimal numbers without keeping state between calls. utf8SequenceLength
 * decides what counts as valid: quote and toLower reach it through decodeUtf8, while
 * replaceBadUtf8 and printable call it directly. On a bad byte these loops move on by one byte, so
 * they always end and still read the good text behind it. Numbers are written by std::to_chars in
 * its shortest form, and roundHalfAway works on those digits rather than on the binary value.
 */
#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/numbers.h"

namespace vc {

// Reads the first byte without a check, so the caller must not pass an empty text.
std::size_t utf8SequenceLength(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char first = byte(0);
  if (first < 0x80) return 1;
  // 0x80 to 0xBF can't start a sequence, 0xC0 and 0xC1 would start overlong forms, and from 0xF5
  // on the code point would be too large; these give 0.
  std::size_t length = first >= 0xC2 && first <= 0xDF   ? 2
                       : first >= 0xE0 && first <= 0xEF ? 3
                       : first >= 0xF0 && first <= 0xF4 ? 4
                                                        : 0;
  // The size check also protects the byte reads below from running past the end of a sequence that
  // is cut short.
  if (length == 0 || bytes.size() < length) return 0;
  // The allowed range of the second byte narrows for the first bytes that could start an
  // overlong form, a surrogate or a code point past U+10FFFF.
  unsigned char low = first == 0xE0 ? 0xA0 : first == 0xF0 ? 0x90 : 0x80;
  unsigned char high = first == 0xED ? 0x9F : first == 0xF4 ? 0x8F : 0xBF;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  return length;
}

namespace {

// Decodes the valid UTF-8 sequence at text[i]; returns its length, or 0 for a bad byte.
std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t& out) {
  // On a bad byte `out` stays as it was, so callers must look at the length first.
  std::size_t length = utf8SequenceLength(text.substr(i));
  if (length == 0) return 0;
  unsigned char c = static_cast<unsigned char>(text[i]);
  // The shift leaves the payload bits of the first byte: 0x1f, 0x0f or 0x07 for lengths 2, 3 and
  // 4. For é (C3 A9) that is 3, and 3 << 6 | 0x29 gives 0xE9.
  char32_t value = length == 1 ? c : c & (0x7f >> length);
  for (std::size_t k = 1; k < length; ++k)
    value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
  out = value;
  return length;
}

// The reverse of decodeUtf8: six bits go into each following byte and the rest into the first, so
// U+20AC becomes E2 82 AC. The code point isn't checked; it must come from valid text.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// Maps one code point to one code point, and each pair here has the same UTF-8 length. Characters
// outside the ranges come back unchanged.
char32_t lowerCodePoint(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // 0xd7 is the multiplication sign in the middle of the Latin-1 capitals, not a letter.
  if ((c >= 0xc0 && c <= 0xde && c != 0xd7)) return c + 32;
  // In this block a capital is followed directly by its small letter. The excluded code points
  // don't fit that pattern; 0x178 has its small letter in Latin-1 and is handled below.
  if (c >= 0x100 && c <= 0x17f && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178) {
    // Capitals are even except in these two stretches, where they are odd: Ł is 0x141 and becomes
    // 0x142, while Ā is 0x100 and becomes 0x101.
    bool oddBlock = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e);
    bool upper = oddBlock ? (c % 2 == 1) : (c % 2 == 0);
    return upper ? c + 1 : c;
  }
  if (c == 0x178) return 0xff;
  // 0x3a2 is an unassigned gap between the Greek capitals.
  if (c >= 0x391 && c <= 0x3ab && c != 0x3a2) return c + 32;
  if (c >= 0x410 && c <= 0x42f) return c + 32;
  // These Cyrillic capitals lie 80 below their small letters, not 32: Ё is 0x401 and ё is 0x451.
  if (c >= 0x400 && c <= 0x40f) return c + 80;
  return c;
}

// Unlike std::isspace this depends on no locale, and bytes from 0x80 up, which may be negative as
// char, are fine.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t length = decodeUtf8(text, i, c);
    // A bad byte is shown by its value, so the byte ff becomes the four characters \xff.
    if (length == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
        else if (c >= 0x80 && c < 0xa0)
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        else
          out.append(text.substr(i, length));
    }
    i += length;
  }
  out += "\"";
  return out;
}

std::string plainDecimal(double value) {
  // The two functions call each other, but shortestDecimal answers NaN and infinity before it
  // would call back, so this can't loop.
  if (std::isnan(value) || std::isinf(value)) return shortestDecimal(value);
  // Negative zero equals 0 as well and loses its sign here.
  if (value == 0) return "0";
  // Room for the longest fixed forms: the largest double has 309 digits, and 5e-324 takes 326
  // characters.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string shortestDecimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  double magnitude = std::fabs(value);
  // Zero needs its own test, because its magnitude lies below 1e-6.
  if (value == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) return plainDecimal(value);
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, result.ptr);
  // "1e-07" is written "1e-7", as JSON encoders do.
  auto e = text.find('e');
  // Skips the "e" and the sign that to_chars always writes. The loop stops before the last digit,
  // so an exponent keeps at least one.
  std::size_t digits = e + 2;
  while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  return text;
}

// Rounds the shortest decimal form of the value, so that 1.005 (as written) rounds to 1.01
// and not to the 1.00 that the binary value 1.00499999... would give.
double roundHalfAway(double value, int places) {
  // From 1e15 on, neighbouring doubles are 0.125 or more apart, so there is little left to round.
  // NaN and infinity also come back unchanged.
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) return value;
  char buffer[400];
  // Works on the absolute value and restores the sign at the end, which makes halves go away from
  // zero on both sides.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
  std::string digits(buffer, result.ptr);
  auto point = digits.find('.');
  if (point == std::string::npos || digits.size() - point - 1 <= static_cast<std::size_t>(places))
    return value;
  // The first dropped digit alone decides. For 2.675 and 2 places it is 5, the kept text is
  // "2.67", and adding 0.01 gives 2.68.
  bool roundUp = digits[point + 1 + places] >= '5';
  std::string kept = digits.substr(0, point + 1 + places);
  double magnitude = parseDecimal(kept).value_or(0);
  if (roundUp) magnitude += std::pow(10.0, -places);
  // Re-read through text so that the result is the double nearest the rounded decimal.
  std::string text = fmt::format("{:.{}f}", magnitude, places);
  magnitude = parseDecimal(text).value_or(magnitude);
  return value < 0 ? -magnitude : magnitude;
}

std::string trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string toLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t length = decodeUtf8(text, i, c);
    // Bad bytes are copied as they are, so text in another encoding survives.
    if (length == 0) {
      out.push_back(text[i++]);
      continue;
    }
    appendUtf8(out, lowerCodePoint(c));
    i += length;
  }
  return out;
}

std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  // Bytes of multi-byte characters are 0x80 or more and never match a to z, so UTF-8 text stays
  // valid.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string firstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) {
    std::string trimmed = trim(text);
    if (!trimmed.empty()) return trimmed;
  }
  return {};
}

std::size_t codePoints(std::string_view text) {
  std::size_t count = 0;
  // Counts the bytes that start a character and skips continuation bytes, so é (C3 A9) counts
  // once. The text isn't checked for validity.
  for (unsigned char c : text)
    if ((c & 0xc0) != 0x80) ++count;
  return count;
}

// The result points into the caller's text and lives no longer than that does.
std::string_view withoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (text.starts_with(kMark)) text.remove_prefix(kMark.size());
  return text;
}

std::string replaceBadUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t length = utf8SequenceLength(bytes);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // One byte per mark: a three-byte character cut after two bytes gives two marks.
      length = 1;
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = utf8SequenceLength(text.substr(i));
    auto first = static_cast<unsigned char>(text[i]);
    // C1 controls are C2 80 to C2 9F in UTF-8, so the second byte tells them from printable
    // characters such as the no-break space, C2 A0.
    auto second = length == 2 ? static_cast<unsigned char>(text[i + 1]) : 0;
    bool control = (length == 1 && (first < 0x20 || first == 0x7F)) || (first == 0xC2 && second <= 0x9F);
    if (length == 0 || control)
      out += "\xEF\xBF\xBD";
    else
      out.append(text.substr(i, length));
    // A bad byte has length 0, and without the minimum of 1 the loop would stand still on it.
    i += std::max<std::size_t>(length, 1);
  }
  return out;
}

std::string printableLine(std::string_view line) {
  // printable would replace the line feed too, so it is set aside and added back. A carriage
  // return before it still becomes a mark.
  if (!line.ends_with('\n')) return printable(line);
  return printable(line.substr(0, line.size() - 1)) + "\n";
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A single pass over the input, so the & of an inserted reference isn't escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> splitBlanks(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    // Blanks at the end of the text leave an empty word here, which is dropped.
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace vc

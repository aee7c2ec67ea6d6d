// The MQL language's own functions, alike in MQL5 and MQL4: strings, conversions, numbers,
// hashes, time, timers and the program's journal lines. Where the MQL reference is silent,
// the comment says what the runtime does.
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "testing/mql/runtime.h"

namespace vc::mqlrt {

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    char32_t code = extra == 0 ? byte : byte & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += 1 + extra;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size())
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

::string mqlString(std::string_view utf8) {
  ::string out;
  out.text = toUtf16(utf8);
  return out;
}

// CP_ACP stands for Windows-1252, the code page of a western Windows: U+0080 to U+00FF as
// themselves (the runtime leaves the 1252 letters of 0x80 to 0x9F out), the rest "?".
std::string encode(std::u16string_view text, unsigned codepage) {
  if (codepage == static_cast<unsigned>(CP_UTF8)) return toUtf8(text);
  std::string out;
  for (char16_t c : text) out += c < 0x100 ? static_cast<char>(c) : '?';
  return out;
}

std::u16string decode(std::string_view bytes, unsigned codepage) {
  if (codepage == static_cast<unsigned>(CP_UTF8)) return toUtf16(bytes);
  std::u16string out;
  for (char c : bytes) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

void critical(const std::string& what) {
  std::fprintf(stderr, "MQL critical error: %s\n", what.c_str());
  std::abort();
}

std::string shown(long value) {
  return std::to_string(value);
}
std::string shown(unsigned long value) {
  return std::to_string(value);
}
// Print shows a double with up to 16 significant digits.
std::string shown(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.16g", value);
  return text;
}
std::string shown(bool value) {
  return value ? "true" : "false";
}
std::string shown(const ::string& value) {
  return toUtf8(value);
}

void print(const std::string& line) {
  terminal()->printed.push_back(line);
}

void comment(const std::string& text) {
  current().comment = text;
}

// printf's conversions, each taking the next value: %d %i %u %x %X %o %c (integers), %f %e %g
// %G %E (numbers), %s (strings), with flags, width and precision; %% is a percent sign.
std::string format(const std::string& format, const std::vector<FormatValue>& values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    std::size_t end = format.find_first_of("diuxXocfeEgGs%", i + 1);
    if (end == std::string::npos) critical("StringFormat: an unfinished format");
    std::string spec = format.substr(i, end + 1 - i);
    i = end;
    if (format[end] == '%') {
      out += '%';
      continue;
    }
    if (next >= values.size()) critical("StringFormat: fewer values than formats");
    const FormatValue& value = values[next++];
    char text[512];
    if (format[end] == 's') {
      auto* s = std::get_if<std::string>(&value);
      std::snprintf(text, sizeof text, spec.c_str(), s ? s->c_str() : "");
    } else if (std::strchr("feEgG", format[end])) {
      double number = std::holds_alternative<double>(value) ? std::get<double>(value)
                      : std::holds_alternative<long>(value) ? static_cast<double>(std::get<long>(value))
                                                            : 0;
      std::snprintf(text, sizeof text, spec.c_str(), number);
    } else {
      long number = std::holds_alternative<long>(value)     ? std::get<long>(value)
                    : std::holds_alternative<double>(value) ? static_cast<long>(std::get<double>(value))
                                                            : 0;
      spec.insert(spec.size() - 1, "l");
      std::snprintf(text, sizeof text, spec.c_str(), number);
    }
    out += text;
  }
  return out;
}

template <>
const std::vector<std::pair<long, const char*>>& enumNames<ENUM_TIMEFRAMES>() {
  static const std::vector<std::pair<long, const char*>> names = {
      {PERIOD_CURRENT, "PERIOD_CURRENT"}, {PERIOD_M1, "PERIOD_M1"},   {PERIOD_M2, "PERIOD_M2"},
      {PERIOD_M3, "PERIOD_M3"},           {PERIOD_M4, "PERIOD_M4"},   {PERIOD_M5, "PERIOD_M5"},
      {PERIOD_M6, "PERIOD_M6"},           {PERIOD_M10, "PERIOD_M10"}, {PERIOD_M12, "PERIOD_M12"},
      {PERIOD_M15, "PERIOD_M15"},         {PERIOD_M20, "PERIOD_M20"}, {PERIOD_M30, "PERIOD_M30"},
      {PERIOD_H1, "PERIOD_H1"},           {PERIOD_H2, "PERIOD_H2"},   {PERIOD_H3, "PERIOD_H3"},
      {PERIOD_H4, "PERIOD_H4"},           {PERIOD_H6, "PERIOD_H6"},   {PERIOD_H8, "PERIOD_H8"},
      {PERIOD_H12, "PERIOD_H12"},         {PERIOD_D1, "PERIOD_D1"},   {PERIOD_W1, "PERIOD_W1"},
      {PERIOD_MN1, "PERIOD_MN1"}};
  return names;
}

}  // namespace vc::mqlrt

using vc::mqlrt::mqlString;
using vc::mqlrt::toUtf16;
using vc::mqlrt::toUtf8;

// ---- The string -------------------------------------------------------------------------

string::string() = default;
string::string(std::nullptr_t) {}
string::string(int number) : text(toUtf16(std::to_string(number))) {}
string::string(uint number) : text(toUtf16(std::to_string(number))) {}
string::string(long number) : text(toUtf16(std::to_string(number))) {}
string::string(ulong number) : text(toUtf16(std::to_string(number))) {}
// A number cast to text has up to 16 significant digits, as Print shows it.
string::string(double number) : text(toUtf16(vc::mqlrt::shown(number))) {}
string::string(bool value) : text(toUtf16(value ? "true" : "false")) {}
string::string(const string&) = default;
string& string::operator=(const string&) = default;
string& string::operator+=(const string& other) {
  text += other.text;
  return *this;
}
string operator+(const string& a, const string& b) {
  string out = a;
  return out += b;
}
bool operator==(const string& a, const string& b) {
  return a.text == b.text;
}
bool operator!=(const string& a, const string& b) {
  return a.text != b.text;
}
string operator""_s(const char* text, decltype(sizeof 0) length) {
  return mqlString(std::string_view(text, length));
}

mql_program_base::mql_program_base(mql_context& context)
    : mql_context_(context), _Symbol(mqlString(context.chartSymbol)) {}

// ---- Common functions -------------------------------------------------------------------

int GetLastError() {
  return vc::mqlrt::current().lastError;
}

void ResetLastError() {
  vc::mqlrt::setError(0);
}

// ---- Conversions ------------------------------------------------------------------------

string IntegerToString(long number, int str_len, ushort fill_symbol) {
  string out = mqlString(std::to_string(number));
  if (str_len > static_cast<int>(out.text.size()))
    out.text.insert(0, static_cast<std::size_t>(str_len) - out.text.size(),
                    static_cast<char16_t>(fill_symbol));
  return out;
}

// Digits from 0 to 16 after the point, -1 to -16 in the scientific format (others give 8).
// A number that isn't finite is written "nan", "inf" or "-inf".
string DoubleToString(double value, int digits) {
  if (std::isnan(value)) return mqlString("nan");
  if (std::isinf(value)) return mqlString(value > 0 ? "inf" : "-inf");
  char text[512];
  if (digits < 0 && digits >= -16)
    std::snprintf(text, sizeof text, "%.*e", -digits, value);
  else
    std::snprintf(text, sizeof text, "%.*f", digits >= 0 && digits <= 16 ? digits : 8, value);
  return mqlString(text);
}

string ShortToString(ushort symbol_code) {
  string out;
  out.text = std::u16string(1, static_cast<char16_t>(symbol_code));
  return out;
}

// The number the text begins with (after blanks), else 0.
long StringToInteger(string value) {
  return std::strtol(toUtf8(value).c_str(), nullptr, 10);
}

// The decimal number the text begins with (after blanks), else 0: "nan" and "inf" aren't
// decimal numbers and give 0.
double StringToDouble(string value) {
  std::string text = toUtf8(value);
  std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return 0;
  std::size_t at = start + (text[start] == '+' || text[start] == '-');
  if (at >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.')) return 0;
  return std::strtod(text.c_str() + start, nullptr);
}

string TimeToString(datetime value, int mode) {
  std::string full = vc::mqlrt::wallTime(value, (mode & TIME_SECONDS) != 0);
  if (!(mode & (TIME_MINUTES | TIME_SECONDS))) return mqlString(full.substr(0, 10));
  return mqlString((mode & TIME_DATE) ? full : full.substr(11));
}

// Digits from 0 to 8; halves away from zero.
double NormalizeDouble(double value, int digits) {
  digits = std::clamp(digits, 0, 8);
  double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

// The text's bytes in the code page from `start` of the array, with the closing zero when
// the whole text is copied (count -1); the array grows as needed.
int StringToCharArray(string text_string, mql_array<uchar>& array, int start, int count, uint codepage) {
  std::string bytes = vc::mqlrt::encode(text_string.text, codepage);
  if (count < 0) {
    bytes += '\0';
    count = static_cast<int>(bytes.size());
  }
  count = std::min(count, static_cast<int>(bytes.size()));
  if (start < 0) return 0;
  if (ArraySize(array) < start + count) array.items.resize(static_cast<std::size_t>(start + count));
  for (int i = 0; i < count; ++i) array[start + i] = static_cast<uchar>(bytes[static_cast<std::size_t>(i)]);
  return count;
}

// The bytes from `start`, `count` of them or up to a zero byte, as text of the code page.
string CharArrayToString(const mql_array<uchar>& array, int start, int count, uint codepage) {
  std::string bytes;
  int end = count < 0 ? ArraySize(array) : std::min(ArraySize(array), start + count);
  for (int i = std::max(start, 0); i < end && array[i] != 0; ++i) bytes += static_cast<char>(array[i]);
  string out;
  out.text = vc::mqlrt::decode(bytes, codepage);
  return out;
}

// ---- Strings ----------------------------------------------------------------------------

int StringLen(string string_value) {
  return static_cast<int>(string_value.text.size());
}

int StringFind(string string_value, string match_substring, int start_pos) {
  if (start_pos < 0) start_pos = 0;
  std::size_t at = string_value.text.find(match_substring.text, static_cast<std::size_t>(start_pos));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

string StringSubstr(string string_value, int start_pos, int length) {
  string out;
  if (start_pos < 0 || start_pos >= StringLen(string_value)) return out;
  out.text = string_value.text.substr(static_cast<std::size_t>(start_pos),
                                      length < 0 ? std::u16string::npos : static_cast<std::size_t>(length));
  return out;
}

// Replaces every occurrence, left to right; the number replaced (-1 for an empty `find`).
int StringReplace(string& str, const string find, const string replacement) {
  if (find.text.empty()) return -1;
  int count = 0;
  for (std::size_t at = 0; (at = str.text.find(find.text, at)) != std::u16string::npos; ++count) {
    str.text.replace(at, find.text.size(), replacement.text);
    at += replacement.text.size();
  }
  return count;
}

// The parts between separators, empty ones too; an empty text has no parts.
int StringSplit(const string string_value, const ushort separator, mql_array<string>& result) {
  result.items.clear();
  if (string_value.text.empty()) return 0;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = string_value.text.find(static_cast<char16_t>(separator), from);
    string part;
    part.text = string_value.text.substr(from, at == std::u16string::npos ? std::u16string::npos : at - from);
    result.items.push_back(part);
    if (at == std::u16string::npos) break;
    from = at + 1;
  }
  return ArraySize(result);
}

ushort StringGetCharacter(string string_value, int pos) {
  if (pos < 0 || pos >= StringLen(string_value)) {
    vc::mqlrt::setError(5041);  // ERR_STRING_POS_OUTOFRANGE
    return 0;
  }
  return string_value.text[static_cast<std::size_t>(pos)];
}

// ---- Numbers ----------------------------------------------------------------------------

double MathFloor(double val) {
  return std::floor(val);
}

double MathRound(double value) {
  return std::round(value);
}

double MathAbs(double value) {
  return std::fabs(value);
}

bool MathIsValidNumber(double number) {
  return std::isfinite(number);
}

// ---- Hashes and codings -----------------------------------------------------------------

// The hashes (the key is not used) and Base64; the ciphers and ZIP are not in the runtime.
int CryptEncode(ENUM_CRYPT_METHOD method, const mql_array<uchar>& data, const mql_array<uchar>&,
                mql_array<uchar>& result) {
  std::string bytes(data.items.begin(), data.items.end());
  std::string out;
  if (method == CRYPT_BASE64) {
    out.resize(4 * ((bytes.size() + 2) / 3) + 1);
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
  } else if (method == CRYPT_HASH_SHA256 || method == CRYPT_HASH_SHA1 || method == CRYPT_HASH_MD5) {
    const EVP_MD* md = method == CRYPT_HASH_SHA256 ? EVP_sha256()
                       : method == CRYPT_HASH_SHA1 ? EVP_sha1()
                                                   : EVP_md5();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, md, nullptr);
    out.assign(reinterpret_cast<char*>(digest), size);
  } else {
    vc::mqlrt::critical("CryptEncode: this method is not in the add-on runtime");
  }
  result.items.assign(out.begin(), out.end());
  return static_cast<int>(out.size());
}

// ---- Time -------------------------------------------------------------------------------

datetime TimeCurrent() {
  auto t = vc::mqlrt::terminal();
  return t->lastPrice ? *t->lastPrice : t->brokerNow();
}

datetime TimeLocal() {
  auto t = vc::mqlrt::terminal();
  return t->utc + t->localOffset;
}

datetime TimeGMT() {
  return vc::mqlrt::terminal()->utc;
}

// The test drives the timer (Addon::timer()); the seconds are kept for it to read.
bool EventSetTimer(int seconds) {
  if (seconds <= 0) return false;
  vc::mqlrt::current().timerSeconds = seconds;
  return true;
}

void EventKillTimer() {
  vc::mqlrt::current().timerSeconds = 0;
}

// ---- Prices -----------------------------------------------------------------------------

// The terminal has one series a symbol, that of the chart's timeframe: the timeframe asked
// is not looked at. The bars from `start_pos` back (0 the forming one), oldest first.
int CopyRates(string symbol_name, ENUM_TIMEFRAMES, int start_pos, int count,
              mql_array<MqlRates>& rates_array) {
  auto t = vc::mqlrt::terminal();
  vc::mqlrt::Symbol* symbol = t->findSymbol(toUtf8(symbol_name));
  if (!symbol) {
    vc::mqlrt::setError(4301);  // ERR_MARKET_UNKNOWN_SYMBOL
    return -1;
  }
  int total = static_cast<int>(symbol->bars.size());
  int end = total - std::max(start_pos, 0);
  int first = std::max(end - count, 0);
  if (count <= 0 || end <= 0) {
    vc::mqlrt::setError(4401);  // ERR_HISTORY_NOT_FOUND
    return -1;
  }
  rates_array.items.clear();
  for (int i = first; i < end; ++i) {
    const vc::mqlrt::Bar& bar = symbol->bars[static_cast<std::size_t>(i)];
    rates_array.items.push_back(
        {bar.time, bar.open, bar.high, bar.low, bar.close, bar.tickVolume, bar.spread, bar.realVolume});
  }
  return end - first;
}

bool SymbolSelect(string name, bool) {
  if (vc::mqlrt::terminal()->findSymbol(toUtf8(name))) return true;
  vc::mqlrt::setError(4301);  // ERR_MARKET_UNKNOWN_SYMBOL
  return false;
}

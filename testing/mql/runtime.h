// The add-on runtime's own header: the definitions of the MQL templates declared in
// metatrader/addon/check/include/ (arrays, Print, Comment, EnumToString, StringFormat,
// inputs) and the helpers the runtime's MQL functions share. Included by the runtime's
// sources and, before the translated add-on, by its test programs.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "mql_language.h"
#include "testing/mql/context.h"

namespace vc::mqlrt {

// Text: MQL strings are UTF-16; the model's and the files' text is UTF-8 or a code page.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view text);
inline std::string toUtf8(const ::string& text) {
  return toUtf8(text.text);
}
::string mqlString(std::string_view utf8);
// Bytes of `text` in MQL's code page `codepage` (CP_UTF8, else Windows-1252 as CP_ACP of a
// western Windows: "?" for what it lacks).
std::string encode(std::u16string_view text, unsigned codepage);
std::u16string decode(std::string_view bytes, unsigned codepage);

// MQL's critical errors (an array index out of range): the program stops; here the test
// program, with the reason.
[[noreturn]] void critical(const std::string& what);

// One value as Print and Comment show it.
std::string shown(long value);
std::string shown(unsigned long value);
std::string shown(double value);
std::string shown(bool value);
std::string shown(const ::string& value);
template <class T>
std::string shown(const T& value) {
  if constexpr (std::is_enum_v<T>)
    return shown(static_cast<long>(value));
  else if constexpr (std::is_floating_point_v<T>)
    return shown(static_cast<double>(value));
  else if constexpr (std::is_unsigned_v<T>)
    return shown(static_cast<unsigned long>(value));
  else
    return shown(static_cast<long>(value));
}
void print(const std::string& line);
void comment(const std::string& text);

// StringFormat's values.
using FormatValue = std::variant<long, double, std::string>;
template <class T>
FormatValue formatValue(const T& value) {
  if constexpr (std::is_same_v<T, ::string>)
    return toUtf8(value);
  else if constexpr (std::is_floating_point_v<T>)
    return static_cast<double>(value);
  else
    return static_cast<long>(value);
}
std::string format(const std::string& format, const std::vector<FormatValue>& values);

// The names of an enumeration's values, for EnumToString and the inputs; empty for the
// enumerations the runtime has no names of.
template <class E>
const std::vector<std::pair<long, const char*>>& enumNames() {
  static const std::vector<std::pair<long, const char*>> none;
  return none;
}
template <>
const std::vector<std::pair<long, const char*>>& enumNames<ENUM_TIMEFRAMES>();

// An input's value as typed in the inputs dialog, converted to the input's type.
template <class T>
T inputValue(const std::string& name, const std::string& text) {
  char* end = nullptr;
  if constexpr (std::is_same_v<T, ::string>) {
    return mqlString(text);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (text == "true" || text == "false") return text == "true";
  } else if constexpr (std::is_enum_v<T>) {
    for (auto& [value, enumerator] : enumNames<T>())
      if (text == enumerator) return static_cast<T>(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    double value = std::strtod(text.c_str(), &end);
    if (!text.empty() && *end == 0) return static_cast<T>(value);
  } else {
    long value = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && *end == 0) return static_cast<T>(value);
  }
  critical("the input " + name + " can't be \"" + text + "\"");
}

}  // namespace vc::mqlrt

template <class T>
T& mql_array<T>::operator[](int index) {
  if (index < 0 || index >= static_cast<int>(items.size())) vc::mqlrt::critical("array out of range");
  return items[static_cast<std::size_t>(series ? static_cast<int>(items.size()) - 1 - index : index)];
}

template <class T>
const T& mql_array<T>::operator[](int index) const {
  return const_cast<mql_array<T>&>(*this)[index];
}

template <class T>
int ArraySize(const mql_array<T>& array) {
  return static_cast<int>(array.items.size());
}

// The reserve is only a hint of how the array grows: it changes nothing here.
template <class T>
int ArrayResize(mql_array<T>& array, int new_size, int) {
  if (new_size < 0) {
    vc::mqlrt::setError(4007);  // ERR_ARRAY_RESIZE_ERROR
    return -1;
  }
  array.items.resize(static_cast<std::size_t>(new_size));
  return new_size;
}

template <class T>
bool ArraySetAsSeries(const mql_array<T>& array, bool flag) {
  const_cast<mql_array<T>&>(array).series = flag;
  return true;
}

template <class T>
int ArrayCopy(mql_array<T>& dst_array, const mql_array<T>& src_array, int dst_start, int src_start,
              int count) {
  int available = ArraySize(src_array) - src_start;
  if (src_start < 0 || dst_start < 0 || available < 0) return 0;
  if (count < 0 || count > available) count = available;
  if (ArraySize(dst_array) < dst_start + count)
    dst_array.items.resize(static_cast<std::size_t>(dst_start + count));
  for (int i = 0; i < count; ++i) dst_array[dst_start + i] = src_array[src_start + i];
  return count;
}

template <mql_simple... Arguments>
requires(sizeof...(Arguments) <= 64) void Print(const Arguments&... arguments) {
  vc::mqlrt::print((std::string() + ... + vc::mqlrt::shown(arguments)));
}

template <mql_simple... Arguments>
requires(sizeof...(Arguments) <= 64) void Comment(const Arguments&... arguments) {
  vc::mqlrt::comment((std::string() + ... + vc::mqlrt::shown(arguments)));
}

// A value the runtime has no name of is shown as its number.
template <class Enumeration>
requires std::is_enum_v<Enumeration> string EnumToString(Enumeration value) {
  for (auto& [number, name] : vc::mqlrt::enumNames<Enumeration>())
    if (number == static_cast<long>(value)) return vc::mqlrt::mqlString(name);
  return vc::mqlrt::mqlString(std::to_string(static_cast<long>(value)));
}

template <class... Arguments>
requires(sizeof...(Arguments) <= 64) string StringFormat(string format, const Arguments&... arguments) {
  return vc::mqlrt::mqlString(
      vc::mqlrt::format(vc::mqlrt::toUtf8(format), {vc::mqlrt::formatValue(arguments)...}));
}

template <class T>
T mql_program_base::mql_input(const char* name, const T& fallback) const {
  mql_context_.inputNames.push_back(name);
  auto found = mql_context_.inputs.find(name);
  return found == mql_context_.inputs.end() ? fallback : vc::mqlrt::inputValue<T>(name, found->second);
}

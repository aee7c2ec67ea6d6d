// The MQL language itself, shared by MQL5 and MQL4, declared in C++ for the add-on's compile
// check: its types, its string and dynamic array, and the functions and constants whose
// argument lists the MQL5 and MQL4 references give alike. Only what the add-on uses is here;
// a call of anything else, or with other arguments, fails the check.
//
// The same declarations are the add-on runtime's (testing/mql/): it defines these functions,
// and the few data members below are its storage.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <type_traits>

typedef unsigned char uchar;
typedef unsigned short ushort;
typedef unsigned int uint;
typedef unsigned long ulong;  // 64 bits, as MQL's long is on this build machine
typedef long datetime;        // seconds since 1970, an integer type in MQL too

// MQL's string: built from literals (`"..."_s`, the translation's form of an MQL literal),
// other strings and NULL; a number only by an explicit cast, `(string)x`.
class string {
 public:
  string();
  string(std::nullptr_t);  // NULL, MQL's empty string
  explicit string(int number);
  explicit string(uint number);
  explicit string(long number);
  explicit string(ulong number);
  explicit string(double number);
  explicit string(bool value);
  string(const string&);
  string& operator=(const string&);
  string& operator+=(const string&);
  friend string operator+(const string&, const string&);
  friend bool operator==(const string&, const string&);
  friend bool operator!=(const string&, const string&);

  std::u16string text;  // MQL's strings are UTF-16
};
string operator""_s(const char* text, decltype(sizeof 0) length);

// A dynamic array, `T name[]` in MQL. MQL copies an array only with ArrayCopy.
template <class T>
class mql_array {
 public:
  mql_array() = default;
  mql_array(const mql_array&) = delete;
  mql_array& operator=(const mql_array&) = delete;
  T& operator[](int index);
  const T& operator[](int index) const;

  std::deque<T> items;  // in the order of the indexes when not a series
  bool series = false;
};

// An array parameter without `&`: MetaEditor refuses it ("arrays are passed by reference only").
template <class T>
struct mql_array_by_value {
  static_assert(sizeof(T) == 0, "arrays are passed by reference only");
};

class mql_context;

// What an MQL program has of its own: its predefined variables and its inputs. The
// translation makes the program's source the body of a class derived from this one.
class mql_program_base {
 public:
  explicit mql_program_base(mql_context& context);

 protected:
  // The value of the input `name` as set for this run, else `fallback`, its default.
  template <class T>
  T mql_input(const char* name, const T& fallback) const;

  mql_context& mql_context_;
  const string _Symbol;
};

enum ENUM_TIMEFRAMES {
  PERIOD_CURRENT = 0,
  PERIOD_M1 = 1,
  PERIOD_M2 = 2,
  PERIOD_M3 = 3,
  PERIOD_M4 = 4,
  PERIOD_M5 = 5,
  PERIOD_M6 = 6,
  PERIOD_M10 = 10,
  PERIOD_M12 = 12,
  PERIOD_M15 = 15,
  PERIOD_M20 = 20,
  PERIOD_M30 = 30,
  PERIOD_H1 = 16385,
  PERIOD_H2 = 16386,
  PERIOD_H3 = 16387,
  PERIOD_H4 = 16388,
  PERIOD_H6 = 16390,
  PERIOD_H8 = 16392,
  PERIOD_H12 = 16396,
  PERIOD_D1 = 16408,
  PERIOD_W1 = 32769,
  PERIOD_MN1 = 49153
};
enum ENUM_INIT_RETCODE { INIT_SUCCEEDED = 0, INIT_FAILED = 1, INIT_PARAMETERS_INCORRECT = 2 };

const int INVALID_HANDLE = -1;
const int WHOLE_ARRAY = -1;
const int CP_ACP = 0;
const int CP_UTF8 = 65001;
const int FILE_READ = 1;
const int FILE_WRITE = 2;
const int FILE_BIN = 4;
const int FILE_CSV = 8;
const int FILE_TXT = 16;
const int FILE_ANSI = 32;
const int FILE_UNICODE = 64;
const int FILE_SHARE_READ = 128;
const int FILE_SHARE_WRITE = 256;
const int FILE_REWRITE = 512;
const int FILE_COMMON = 4096;
const int TIME_DATE = 1;
const int TIME_MINUTES = 2;
const int TIME_SECONDS = 4;

struct MqlRates {
  datetime time;
  double open;
  double high;
  double low;
  double close;
  long tick_volume;
  int spread;
  long real_volume;
};

// Common functions. Print and Comment take up to 64 values of the simple types (numbers,
// bool, enumerations, strings), never an array or a structure.
template <class T>
concept mql_simple = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, string>;
template <mql_simple... Arguments>
requires(sizeof...(Arguments) <= 64) void Print(const Arguments&... arguments);
template <mql_simple... Arguments>
requires(sizeof...(Arguments) <= 64) void Comment(const Arguments&... arguments);
template <class Enumeration>
requires std::is_enum_v<Enumeration> string EnumToString(Enumeration value);
int GetLastError();
void ResetLastError();

// Conversions.
string IntegerToString(long number, int str_len = 0, ushort fill_symbol = ' ');
string DoubleToString(double value, int digits = 8);
string ShortToString(ushort symbol_code);
long StringToInteger(string value);
double StringToDouble(string value);
string TimeToString(datetime value, int mode = TIME_DATE | TIME_MINUTES);
double NormalizeDouble(double value, int digits);
int StringToCharArray(string text_string, mql_array<uchar>& array, int start = 0, int count = -1,
                      uint codepage = CP_ACP);
string CharArrayToString(const mql_array<uchar>& array, int start = 0, int count = -1,
                         uint codepage = CP_ACP);

// Strings (StringTrimLeft and StringTrimRight differ between the languages).
int StringLen(string string_value);
int StringFind(string string_value, string match_substring, int start_pos = 0);
string StringSubstr(string string_value, int start_pos, int length = -1);
int StringReplace(string& str, const string find, const string replacement);
int StringSplit(const string string_value, const ushort separator, mql_array<string>& result);
ushort StringGetCharacter(string string_value, int pos);
template <class... Arguments>
requires(sizeof...(Arguments) <= 64) string StringFormat(string format, const Arguments&... arguments);

// Numbers.
double MathFloor(double val);
double MathRound(double value);
double MathAbs(double value);
bool MathIsValidNumber(double number);

// Arrays.
template <class T>
int ArraySize(const mql_array<T>& array);
template <class T>
int ArrayResize(mql_array<T>& array, int new_size, int reserve_size = 0);
template <class T>
bool ArraySetAsSeries(const mql_array<T>& array, bool flag);
template <class T>
int ArrayCopy(mql_array<T>& dst_array, const mql_array<T>& src_array, int dst_start = 0, int src_start = 0,
              int count = WHOLE_ARRAY);

// Hashes and codings (MQL5; MQL4 builds after 600 have them too).
enum ENUM_CRYPT_METHOD {
  CRYPT_BASE64,
  CRYPT_AES128,
  CRYPT_AES256,
  CRYPT_DES,
  CRYPT_HASH_SHA1,
  CRYPT_HASH_SHA256,
  CRYPT_HASH_MD5,
  CRYPT_ARCH_ZIP
};
int CryptEncode(ENUM_CRYPT_METHOD method, const mql_array<uchar>& data, const mql_array<uchar>& key,
                mql_array<uchar>& result);

// Time.
datetime TimeCurrent();
datetime TimeLocal();
datetime TimeGMT();
bool EventSetTimer(int seconds);
void EventKillTimer();

// Files (FileOpen's default delimiter differs between the languages: each gives it).
int FileOpen(string file_name, int open_flags, short delimiter, uint codepage);
void FileClose(int file_handle);
uint FileWriteString(int file_handle, const string text_string, int length = -1);
string FileReadString(int file_handle, int length = -1);
bool FileIsEnding(int file_handle);
ulong FileSize(int file_handle);
bool FileMove(const string src_file_name, int common_flag, const string dst_file_name, int mode_flags);
bool FileIsExist(const string file_name, int common_flag = 0);
bool FileDelete(const string file_name, int common_flag = 0);
long FileFindFirst(const string file_filter, string& returned_filename, int common_flag = 0);
bool FileFindNext(long search_handle, string& returned_filename);
void FileFindClose(long search_handle);
bool FolderCreate(string folder_name, int common_flag = 0);

// Prices.
int CopyRates(string symbol_name, ENUM_TIMEFRAMES timeframe, int start_pos, int count,
              mql_array<MqlRates>& rates_array);
bool SymbolSelect(string name, bool select);

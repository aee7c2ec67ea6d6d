// The MQL language itself, shared by MQL5 and MQL4, declared in C++ for the add-on's compile
// check: its types, its string and dynamic array, and the functions and constants whose
// argument lists the MQL5 and MQL4 references give alike. Only what the add-on uses is here;
// a call of anything else, or with other arguments, fails the check.
#pragma once

typedef unsigned char uchar;
typedef unsigned short ushort;
typedef unsigned int uint;
typedef unsigned long ulong;  // 64 bits, as MQL's long is on this build machine
typedef long datetime;        // seconds since 1970, an integer type in MQL too

// MQL's string: built from literals (`"..."_s`, the translation's form of an MQL literal) and
// other strings, never from a number.
class string {
 public:
  string();
  string(const string&);
  string& operator=(const string&);
  string& operator+=(const string&);
  friend string operator+(const string&, const string&);
  friend bool operator==(const string&, const string&);
  friend bool operator!=(const string&, const string&);
};
string operator""_s(const char* text, decltype(sizeof 0) length);

// A dynamic array, `T name[]` in MQL.
template <class T>
class mql_array {
 public:
  T& operator[](int index);
  const T& operator[](int index) const;
};

extern const string _Symbol;

enum ENUM_TIMEFRAMES { PERIOD_CURRENT = 0, PERIOD_M1 = 1 };
enum ENUM_INIT_RETCODE { INIT_SUCCEEDED = 0, INIT_PARAMETERS_INCORRECT = 2 };

const int INVALID_HANDLE = -1;
const int CP_ACP = 0;
const int CP_UTF8 = 65001;
const int FILE_READ = 1;
const int FILE_WRITE = 2;
const int FILE_TXT = 16;
const int FILE_ANSI = 32;
const int FILE_SHARE_READ = 128;
const int FILE_REWRITE = 512;
const int FILE_COMMON = 4096;
const int TIME_DATE = 1;
const int TIME_MINUTES = 2;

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

// Common functions.
template <class... Arguments>
void Print(const Arguments&... arguments);
template <class... Arguments>
void Comment(const Arguments&... arguments);
template <class Enumeration>
string EnumToString(Enumeration value);
int GetLastError();

// Conversions.
string IntegerToString(long number, int str_len = 0, ushort fill_symbol = ' ');
string DoubleToString(double value, int digits = 8);
string ShortToString(ushort symbol_code);
long StringToInteger(string value);
double StringToDouble(string value);
string TimeToString(datetime value, int mode = TIME_DATE | TIME_MINUTES);
double NormalizeDouble(double value, int digits);

// Strings (StringTrimLeft and StringTrimRight differ between the languages).
int StringLen(string string_value);
int StringFind(string string_value, string match_substring, int start_pos = 0);
string StringSubstr(string string_value, int start_pos, int length = -1);
int StringReplace(string& str, const string find, const string replacement);
int StringSplit(const string string_value, const ushort separator, mql_array<string>& result);

int StringToCharArray(string text_string, mql_array<uchar>& array, int start = 0, int count = -1,
                      uint codepage = CP_ACP);

// Hashes.
enum ENUM_CRYPT_METHOD { CRYPT_HASH_SHA256 = 5 };
int CryptEncode(ENUM_CRYPT_METHOD method, const mql_array<uchar>& data, const mql_array<uchar>& key,
                mql_array<uchar>& result);

// Arrays.
template <class T>
int ArraySize(const mql_array<T>& array);
template <class T>
int ArrayResize(mql_array<T>& array, int new_size, int reserve_size = 0);
template <class T>
bool ArraySetAsSeries(const mql_array<T>& array, bool flag);

// Time.
datetime TimeCurrent();
datetime TimeLocal();
datetime TimeGMT();
bool EventSetTimer(int seconds);
void EventKillTimer();

// Files (FileOpen's default delimiter differs between the languages).
void FileClose(int file_handle);
uint FileWriteString(int file_handle, const string text_string, int length = -1);
bool FileMove(const string src_file_name, int common_flag, const string dst_file_name, int mode_flags);
bool FolderCreate(string folder_name, int common_flag = 0);

// Prices.
int CopyRates(string symbol_name, ENUM_TIMEFRAMES timeframe, int start_pos, int count,
              mql_array<MqlRates>& rates_array);
bool SymbolSelect(string name, bool select);

/*
 * Converts text between UTF-8 and UTF-16 and prepares arguments, long paths, file status, whole
 * writes and error texts for use with the Windows API. The two conversions and the full-path
 * lookup ask the system for a length first and then fill a buffer of that size. systemMessage
 * passes the system's UTF-16 text through utf8, so its messages come out in the program's own
 * encoding. The functions share no state.
 */
#include "platform/windows/wide.h"

#include <algorithm>

namespace vc::win {

std::wstring wide(std::string_view utf8) {
  // The API treats a length of zero as an error, so empty text returns before the call.
  if (utf8.empty()) return {};
  int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // The source length was passed explicitly, so the count includes no terminating null and the
  // string gets exactly the converted units.
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
  return out;
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                     nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                        nullptr);
  return out;
}

// One argument quoted for the command-line parser of the C runtime (CommandLineToArgvW):
// backslashes are literal except before a double quote.
std::wstring quoteArgument(const std::wstring& argument) {
  // An empty argument still needs its quotes, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Pending backslashes double and one more escapes the quote: one backslash before a quote
    // comes out as three.
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes double so that the closing quote stays a delimiter instead of becoming an
  // escaped character.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

FileStatus fileStatus(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, FILETIME written) {
  // A file time counts 100-nanosecond ticks since 1601-01-01.
  constexpr std::int64_t kEpochTicks = 116444736000000000LL;  // from 1601-01-01 to 1970-01-01
  // The low half is unsigned, so widening it for the OR brings in no sign bits.
  std::int64_t ticks = (static_cast<std::int64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  FileStatus status;
  status.exists = true;
  status.isDir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.isRegular = !status.isDir && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
  status.size = status.isDir ? 0 : (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
  status.mtimeNs = (ticks - kEpochTicks) * 100;
  return status;
}

bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB.
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), piece, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

namespace {

// Below this length every call takes a path as it is; a folder's files add their names.
constexpr std::size_t kLongPath = 240;

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

}  // namespace

std::wstring widePath(const fs::path& path) {
  const std::wstring& name = path.native();
  if (name.size() < kLongPath) return name;
  // The separator matters: C:name without one is relative to the drive's current folder and must
  // not count as absolute.
  bool onDrive = name.size() >= 3 && name[1] == L':' && isSeparator(name[2]);
  bool onShare =
      name.size() >= 3 && isSeparator(name[0]) && isSeparator(name[1]) && name[2] != L'?' && name[2] != L'.';
  if (!onDrive && !onShare) return name;  // relative, or in a \\?\ or \\.\ form already
  // Without a buffer the call returns a size that includes the terminating null. The second call
  // returns the length without it, so the resize drops the spare unit.
  DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return name;
  std::wstring full(length, L'\0');
  length = ::GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  full.resize(length);
  // The prefix takes the place of both leading separators: \\server\share\x becomes
  // \\?\UNC\server\share\x.
  if (full.size() >= 2 && isSeparator(full[0]) && isSeparator(full[1]))
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string systemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, which LocalFree must release. Inserts are ignored because no
  // arguments are given to fill them.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer) text = utf8(std::wstring_view(buffer, length));
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  // Tested after the trimming, so a message of nothing but periods and line ends also falls back
  // to the number.
  if (text.empty()) text = "Windows error " + std::to_string(error);
  return text;
}

}  // namespace vc::win

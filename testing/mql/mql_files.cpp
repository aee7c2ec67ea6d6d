// MQL's files, in the common folder the test names (FILE_COMMON): text files of a code page,
// read line by line and written whole, moved, found, deleted. Where the MQL reference is
// silent, the comment says what the runtime does.
#include <algorithm>
#include <fstream>

#include "platform/fs.h"
#include "testing/mql/runtime.h"

namespace {

namespace fs = std::filesystem;
using vc::mqlrt::current;
using vc::mqlrt::setError;
using vc::mqlrt::toUtf8;

constexpr int kCannotOpen = 5004;     // ERR_CANNOT_OPEN_FILE
constexpr int kWrongName = 5002;      // ERR_WRONG_FILENAME
constexpr int kWrongHandle = 5007;    // ERR_INVALID_FILEHANDLE
constexpr int kIsDirectory = 5018;    // ERR_FILE_IS_DIRECTORY
constexpr int kNotExist = 5019;       // ERR_FILE_NOT_EXIST
constexpr int kCannotRewrite = 5020;  // ERR_FILE_CANNOT_REWRITE
constexpr int kNotWritable = 5009;    // ERR_FILE_NOTTOWRITE

// The path of a program's file name ("a\\b.txt"). Only the common folder is modelled; a name
// that leaves its folder ("..", a drive, a root) is refused, as MetaTrader's sandbox does.
std::optional<fs::path> pathOf(const std::string& name, int commonFlag) {
  if (!(commonFlag & FILE_COMMON)) {
    setError(kCannotOpen);
    return std::nullopt;
  }
  fs::path relative;
  std::size_t from = 0;
  while (from <= name.size()) {
    std::size_t at = name.find_first_of("\\/", from);
    std::string part = name.substr(from, at == std::string::npos ? std::string::npos : at - from);
    if (part == ".." || part.find(':') != std::string::npos || (part.empty() && at != std::string::npos)) {
      setError(kWrongName);
      return std::nullopt;
    }
    if (!part.empty()) relative /= part;
    if (at == std::string::npos) break;
    from = at + 1;
  }
  if (relative.empty()) {
    setError(kWrongName);
    return std::nullopt;
  }
  return current().terminal.commonFiles / relative;
}

bool refused(const std::string& name) {
  auto t = vc::mqlrt::terminal();
  return t->refuseWrite && t->refuseWrite(name);
}

mql_context::File* fileOf(int handle) {
  auto& files = current().files;
  if (handle < 0 || handle >= static_cast<int>(files.size()) ||
      !files[static_cast<std::size_t>(handle)].open) {
    setError(kWrongHandle);
    return nullptr;
  }
  return &files[static_cast<std::size_t>(handle)];
}

// `*` and `?` of a file filter.
bool matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*')
    return matches(pattern.substr(1), name) || (!name.empty() && matches(pattern, name.substr(1)));
  return !name.empty() && (pattern[0] == '?' || pattern[0] == name[0]) &&
         matches(pattern.substr(1), name.substr(1));
}

}  // namespace

// Text files of a code page only (FILE_TXT with FILE_ANSI, as the add-on opens them); the
// share flags are taken and not enforced. A file opened to write is created (with its folders)
// at once and empty, its text written when it is closed. Reading skips a UTF-8 byte-order mark.
int FileOpen(string file_name, int open_flags, short, uint codepage) {
  std::string name = toUtf8(file_name);
  if (!(open_flags & FILE_TXT) || !(open_flags & FILE_ANSI) ||
      (open_flags & (FILE_BIN | FILE_CSV | FILE_UNICODE)))
    vc::mqlrt::critical("FileOpen: only FILE_TXT | FILE_ANSI files are in the add-on runtime");
  auto path = pathOf(name, open_flags);
  if (!path) return INVALID_HANDLE;
  mql_context::File file{*path, name, (open_flags & FILE_WRITE) != 0, codepage, "", 0, true};
  std::error_code error;
  if (file.write) {
    if (refused(name)) {
      setError(kCannotOpen);
      return INVALID_HANDLE;
    }
    fs::create_directories(path->parent_path(), error);
    std::ofstream created(*path, std::ios::binary | std::ios::trunc);
    if (!created) {
      setError(kCannotOpen);
      return INVALID_HANDLE;
    }
  } else {
    auto bytes = vc::readFile(*path);
    if (!bytes) {
      setError(fs::is_directory(*path, error) ? kIsDirectory : kCannotOpen);
      return INVALID_HANDLE;
    }
    file.bytes = *bytes;
    if (codepage == static_cast<uint>(CP_UTF8) && file.bytes.starts_with("\xEF\xBB\xBF")) file.next = 3;
  }
  auto& files = current().files;
  files.push_back(std::move(file));
  return static_cast<int>(files.size()) - 1;
}

void FileClose(int file_handle) {
  mql_context::File* file = fileOf(file_handle);
  if (!file) return;
  if (file->write) {
    std::ofstream out(file->path, std::ios::binary | std::ios::trunc);
    out << file->bytes;
  }
  file->open = false;
}

// In a text file each LF not after a CR is written as CR LF, as MetaTrader's text mode does.
uint FileWriteString(int file_handle, const string text_string, int length) {
  mql_context::File* file = fileOf(file_handle);
  if (!file) return 0;
  if (!file->write) {
    setError(kNotWritable);
    return 0;
  }
  std::u16string text =
      length < 0 ? text_string.text : text_string.text.substr(0, static_cast<std::size_t>(length));
  std::string bytes = vc::mqlrt::encode(text, file->codepage);
  std::string lines;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bool lastWasCr = i > 0 ? bytes[i - 1] == '\r' : file->bytes.ends_with('\r');
    if (bytes[i] == '\n' && !lastWasCr) lines += '\r';
    lines += bytes[i];
  }
  file->bytes += lines;
  return static_cast<uint>(lines.size());
}

// A line of a text file without its end (CR LF or LF); the length is for binary files.
string FileReadString(int file_handle, int) {
  string out;
  mql_context::File* file = fileOf(file_handle);
  if (!file || file->next >= file->bytes.size()) return out;
  std::size_t end = file->bytes.find('\n', file->next);
  std::size_t stop = end == std::string::npos ? file->bytes.size() : end;
  std::string line = file->bytes.substr(file->next, stop - file->next);
  if (line.ends_with('\r')) line.pop_back();
  file->next = end == std::string::npos ? file->bytes.size() : end + 1;
  out.text = vc::mqlrt::decode(line, file->codepage);
  return out;
}

bool FileIsEnding(int file_handle) {
  mql_context::File* file = fileOf(file_handle);
  return !file || file->next >= file->bytes.size();
}

ulong FileSize(int file_handle) {
  mql_context::File* file = fileOf(file_handle);
  return file ? file->bytes.size() : 0;
}

// Without FILE_REWRITE an existing target is kept and the move fails; the target's folder
// must exist.
bool FileMove(const string src_file_name, int common_flag, const string dst_file_name, int mode_flags) {
  auto from = pathOf(toUtf8(src_file_name), common_flag);
  auto to = pathOf(toUtf8(dst_file_name), mode_flags);
  if (!from || !to) return false;
  std::error_code error;
  if (!fs::is_regular_file(*from, error)) {
    setError(kNotExist);
    return false;
  }
  if (refused(toUtf8(dst_file_name))) {
    setError(kCannotRewrite);
    return false;
  }
  bool moved = (mode_flags & FILE_REWRITE) ? vc::renameFile(*from, *to).has_value()
                                           : vc::moveNoReplace(*from, *to).has_value();
  if (!moved) setError(kCannotRewrite);
  return moved;
}

bool FileIsExist(const string file_name, int common_flag) {
  auto path = pathOf(toUtf8(file_name), common_flag);
  if (!path) return false;
  std::error_code error;
  if (fs::is_directory(*path, error)) {
    setError(kIsDirectory);
    return false;
  }
  if (!fs::is_regular_file(*path, error)) {
    setError(kNotExist);
    return false;
  }
  return true;
}

bool FileDelete(const string file_name, int common_flag) {
  auto path = pathOf(toUtf8(file_name), common_flag);
  if (!path) return false;
  std::error_code error;
  if (!fs::is_regular_file(*path, error) || !fs::remove(*path, error)) {
    setError(kNotExist);
    return false;
  }
  return true;
}

// The names in the filter's folder that match it, in the order of their names (the reference
// gives none); a folder's name ends with a backslash.
long FileFindFirst(const string file_filter, string& returned_filename, int common_flag) {
  std::string filter = toUtf8(file_filter);
  std::size_t slash = filter.find_last_of("\\/");
  std::string folder = slash == std::string::npos ? "" : filter.substr(0, slash);
  std::string pattern = slash == std::string::npos ? filter : filter.substr(slash + 1);
  if (!(common_flag & FILE_COMMON)) {
    setError(kCannotOpen);
    return INVALID_HANDLE;
  }
  std::optional<fs::path> dir = folder.empty() ? current().terminal.commonFiles : pathOf(folder, common_flag);
  if (!dir) return INVALID_HANDLE;
  mql_context::Search search;
  std::error_code error;
  for (fs::directory_iterator it(*dir, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (matches(pattern, name)) search.names.push_back(name + (it->is_directory(error) ? "\\" : ""));
  }
  std::sort(search.names.begin(), search.names.end());
  if (search.names.empty()) {
    setError(kNotExist);
    return INVALID_HANDLE;
  }
  returned_filename = vc::mqlrt::mqlString(search.names[0]);
  search.next = 1;
  auto& searches = current().searches;
  searches.push_back(std::move(search));
  return static_cast<long>(searches.size()) - 1;
}

bool FileFindNext(long search_handle, string& returned_filename) {
  auto& searches = current().searches;
  if (search_handle < 0 || search_handle >= static_cast<long>(searches.size())) return false;
  auto& search = searches[static_cast<std::size_t>(search_handle)];
  if (search.next >= search.names.size()) return false;
  returned_filename = vc::mqlrt::mqlString(search.names[search.next++]);
  return true;
}

void FileFindClose(long search_handle) {
  auto& searches = current().searches;
  if (search_handle >= 0 && search_handle < static_cast<long>(searches.size()))
    searches[static_cast<std::size_t>(search_handle)].names.clear();
}

// Creates the missing folders of the path too; true when it exists already.
bool FolderCreate(string folder_name, int common_flag) {
  auto path = pathOf(toUtf8(folder_name), common_flag);
  if (!path) return false;
  std::error_code error;
  fs::create_directories(*path, error);
  if (fs::is_directory(*path, error)) return true;
  setError(kCannotOpen);
  return false;
}

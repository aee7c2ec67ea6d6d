#include "platform/windows/console_stream.h"

#include "platform/windows/wide.h"

namespace vc::win {

namespace {

// Output is written whenever this much is waiting, and at every flush.
constexpr std::size_t kPiece = 4096;

}  // namespace

std::size_t wholeCharacters(std::string_view text) {
  // Only the last three bytes can belong to an unfinished character.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    if (utf8Length(byte) > back) return text.size() - back;
    break;
  }
  return text.size();
}

void ConsoleStream::writeLocked(bool all) {
  std::size_t whole = all ? pending_.size() : wholeCharacters(pending_);
  std::wstring text = wide(std::string_view(pending_).substr(0, whole));
  pending_.erase(0, whole);
  const wchar_t* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
    if (!::WriteConsoleW(console_, at, piece, &written, nullptr) || written == 0) return;  // console gone
    at += written;
    left -= written;
  }
}

ConsoleStream::int_type ConsoleStream::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  std::lock_guard hold(lock_);
  pending_.push_back(traits_type::to_char_type(c));
  if (pending_.size() >= kPiece) writeLocked(false);
  return c;
}

std::streamsize ConsoleStream::xsputn(const char* bytes, std::streamsize count) {
  std::lock_guard hold(lock_);
  pending_.append(bytes, static_cast<std::size_t>(count));
  if (pending_.size() >= kPiece) writeLocked(false);
  return count;
}

int ConsoleStream::sync() {
  std::lock_guard hold(lock_);
  writeLocked(false);
  return 0;
}

}  // namespace vc::win

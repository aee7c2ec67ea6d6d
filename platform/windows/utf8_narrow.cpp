// The narrow encoding of this program is UTF-8 on every system. libstdc++ turns a
// std::filesystem::path into narrow text as UTF-8, but makes one from narrow text through
// the C runtime's mbrtowc, which on Windows follows the "C" locale (each byte one
// character) and cannot be set to UTF-8. Defining the C runtime's multibyte readers here,
// as UTF-8 readers, makes both directions agree: fs::path(utf8Text) names the real file
// and path.string() gives the same text back. The platform library asks the linker to
// take these definitions (--undefined=mbrtowc) before the runtime's own.
//
// wchar_t holds UTF-16, so a character beyond U+FFFF comes out of two calls: the first
// takes three bytes and gives the high surrogate, the second takes the last byte and gives
// the low one.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "platform/windows/wide.h"

namespace {

// The state between calls: the count of bytes held (bits 24-25) and the bytes (0-23); or a
// low surrogate still to complete with the last byte (flag 0x40000000, bits 0-15).
constexpr std::uint32_t kLowPending = 0x40000000u;

std::uint32_t& stateOf(mbstate_t* state) {
  static mbstate_t internal;
  return *reinterpret_cast<std::uint32_t*>(state ? state : &internal);
}

std::size_t invalid(std::uint32_t& state) {
  state = 0;
  errno = EILSEQ;
  return static_cast<std::size_t>(-1);
}

// A byte that can't begin or continue a character reads as U+FFFD, as Windows' own
// conversions read it, so that no text makes a path impossible to build.
std::size_t replaced(std::uint32_t& state, wchar_t* out) {
  state = 0;
  if (out) *out = 0xFFFD;
  return 1;
}

}  // namespace

extern "C" std::size_t mbrtowc(wchar_t* out, const char* in, std::size_t count, mbstate_t* mbstate) {
  std::uint32_t& state = stateOf(mbstate);
  if (!in) {  // reset: as mbrtowc(nullptr, "", 1, state)
    bool clean = state == 0;
    state = 0;
    if (!clean) return invalid(state);
    return 0;
  }
  if (count == 0) return static_cast<std::size_t>(-2);

  if (state & kLowPending) {
    if ((static_cast<unsigned char>(in[0]) & 0xC0) != 0x80) return invalid(state);
    if (out) *out = static_cast<wchar_t>((state & 0xFFFF) | (static_cast<unsigned char>(in[0]) & 0x3Fu));
    state = 0;
    return 1;
  }

  // The bytes held from an earlier call, then the new ones. Of a four-byte sequence only
  // three are taken now.
  unsigned char bytes[3];
  std::size_t held = state >> 24;
  for (std::size_t i = 0; i < held; ++i) bytes[i] = static_cast<unsigned char>(state >> (8 * i));
  std::size_t length = vc::win::utf8Length(held ? bytes[0] : static_cast<unsigned char>(in[0]));
  if (length == 0) return replaced(state, out);
  std::size_t needed = length == 4 ? 3 : length;
  std::size_t taken = 0;
  while (held + taken < needed && taken < count) {
    bytes[held + taken] = static_cast<unsigned char>(in[taken]);
    if (held + taken > 0 && (bytes[held + taken] & 0xC0) != 0x80)
      return held ? invalid(state) : replaced(state, out);
    ++taken;
  }
  if (held + taken < needed) {
    std::uint32_t kept = static_cast<std::uint32_t>(held + taken) << 24;
    for (std::size_t i = 0; i < held + taken; ++i) kept |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    state = kept;
    return static_cast<std::size_t>(-2);
  }

  std::uint32_t code = 0;
  switch (length) {
    case 1:
      code = bytes[0];
      break;
    case 2:
      code = ((bytes[0] & 0x1Fu) << 6) | (bytes[1] & 0x3Fu);
      break;
    case 3:
      code = ((bytes[0] & 0x0Fu) << 12) | ((bytes[1] & 0x3Fu) << 6) | (bytes[2] & 0x3Fu);
      if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))
        return held ? invalid(state) : replaced(state, out);
      break;
    case 4: {
      code = ((bytes[0] & 0x07u) << 18) | ((bytes[1] & 0x3Fu) << 12) | ((bytes[2] & 0x3Fu) << 6);
      if (code < 0x10000 || code > 0x10FFFF) return held ? invalid(state) : replaced(state, out);
      std::uint32_t offset = code - 0x10000;
      if (out) *out = static_cast<wchar_t>(0xD800 + (offset >> 10));
      state = kLowPending | (0xDC00 + (offset & 0x3C0));  // the last byte adds the low six bits
      return taken;
    }
  }
  state = 0;
  if (out) *out = static_cast<wchar_t>(code);
  return code == 0 ? 0 : taken;
}

extern "C" std::size_t mbrlen(const char* in, std::size_t count, mbstate_t* state) {
  static mbstate_t internal;
  return mbrtowc(nullptr, in, count, state ? state : &internal);
}

extern "C" std::size_t mbsrtowcs(wchar_t* out, const char** in, std::size_t count, mbstate_t* state) {
  static mbstate_t internal;
  if (!state) state = &internal;
  const char* source = *in;
  std::size_t written = 0;
  while (!out || written < count) {
    wchar_t c;
    std::size_t used = mbrtowc(&c, source, MB_LEN_MAX, state);
    if (used == static_cast<std::size_t>(-1)) {
      *in = source;
      return used;
    }
    if (used == 0) {
      if (out) {
        out[written] = L'\0';
        *in = nullptr;
      }
      return written;
    }
    if (out) out[written] = c;
    source += used;
    ++written;
  }
  *in = source;
  return written;
}

/*
 * One-call SHA-256 built on the incremental Sha256, and hex text for raw bytes such as its digest.
 */
#include "platform/crypto.h"

namespace vc {

std::string sha256(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

std::string toHex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, since a negative char from 0x80 up would index before `digits`; 0xe9 gives "e9".
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace vc

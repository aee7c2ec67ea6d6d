/*
 * Signs the link's files with an auth line and checks that line when a file is read.
 */
#include "metatrader/link_signature.h"

#include "link/order_files.h"
#include "platform/crypto.h"

namespace vc {

namespace {

// Compares in a time that doesn't tell how many leading characters matched.
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

}  // namespace

std::string linkSignature(std::string_view key, std::string_view file) {
  // signedText leaves the auth line out, so a file has the same signature before and after
  // withSignature adds that line.
  return toHex(hmacSha256(key, link::signedText(file)));
}

std::string withSignature(std::string_view key, std::string_view text) {
  return std::string(text) + std::string(link::kAuthKey) + "=" + linkSignature(key, text) + "\n";
}

bool signedWith(std::string_view key, std::string_view file) {
  // Anyone can work out an HMAC under an empty key, so it proves nothing.
  if (key.empty()) return false;
  auto auth = link::authOf(file);
  return auth && sameText(*auth, linkSignature(key, file));
}

}  // namespace vc

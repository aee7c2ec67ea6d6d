/*
 * Wraps OpenSSL's HMAC, SHA-256 digest and random source; results are raw bytes in a string, not
 * hex text.
 */
#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace vc {

std::string hmacSha256(std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &length);
  // The buffer has room for the largest digest; length cuts it to what was written, 32 bytes for
  // SHA-256.
  return std::string(reinterpret_cast<char*>(out), length);
}

Sha256::Sha256() : state_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(state_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_));
}

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), bytes.data(), bytes.size());
}

// Ends the computation: the same object takes no further update or finish afterwards.
std::string Sha256::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), out, &length);
  return std::string(reinterpret_cast<char*>(out), length);
}

Result<std::string> randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  // RAND_bytes reports success with 1 alone; 0 and -1 are both failures.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    return fail("the system's random source failed");
  return bytes;
}

}  // namespace vc

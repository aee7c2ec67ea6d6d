// SHA-256, HMAC-SHA256 and randomness from the system's Cryptography API: Next Generation.
#include "platform/crypto.h"

// clang-format off
#include <windows.h>  // before the headers that build on it
#include <bcrypt.h>
// clang-format on

#include <algorithm>

namespace vc {

namespace {

// The algorithm providers are opened once and shared: BCrypt allows that across threads.
BCRYPT_ALG_HANDLE provider(bool hmac) {
  // Initialised on the first call, by one thread even when several arrive together, and kept until
  // the process ends. HMAC needs a provider of its own because the flag is given when it is
  // opened.
  static BCRYPT_ALG_HANDLE plain = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    return handle;
  }();
  static BCRYPT_ALG_HANDLE keyed = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    return handle;
  }();
  return hmac ? keyed : plain;
}

// BCrypt's parameters aren't const, though it only reads its input; the cast is for input buffers
// only.
PUCHAR bytesOf(std::string_view text) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

}  // namespace

// Returns the 32 raw bytes, not hex text, or an empty string when no keyed hash could be created.
std::string hmacSha256(std::string_view key, std::string_view message) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::string out(32, '\0');
  if (::BCryptCreateHash(provider(true), &hash, nullptr, 0, bytesOf(key), static_cast<ULONG>(key.size()),
                         0) != 0)
    return {};
  ::BCryptHashData(hash, bytesOf(message), static_cast<ULONG>(message.size()), 0);
  ::BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()), 32, 0);
  ::BCryptDestroyHash(hash);
  return out;
}

Sha256::Sha256() : state_(nullptr) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (::BCryptCreateHash(provider(false), &hash, nullptr, 0, nullptr, 0, 0) == 0) state_ = hash;
}

// BCrypt allocated the hash object's memory itself, as the constructor passed no buffer, and frees
// it here.
Sha256::~Sha256() {
  if (state_) ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
}

void Sha256::update(std::string_view bytes) {
  // BCrypt takes at most 4 GiB a call.
  while (state_ && !bytes.empty()) {
    // Pieces of 1 GiB fit a 32-bit ULONG: 2.5 GiB goes in as 1, 1 and 0.5.
    ULONG piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    ::BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), bytesOf(bytes), piece, 0);
    bytes.remove_prefix(piece);
  }
}

// Ends the hash: BCrypt takes no more data on this handle afterwards, so call it once, after the
// last update().
std::string Sha256::finish() {
  std::string out(32, '\0');
  if (state_)
    ::BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), reinterpret_cast<PUCHAR>(out.data()), 32, 0);
  return out;
}

Result<std::string> randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  // The null algorithm handle is allowed only together with the system-preferred flag. A count of
  // 0 skips the call and gives an empty string.
  if (count > 0 && ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                     static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
    return fail("the system's random source failed");
  return bytes;
}

}  // namespace vc

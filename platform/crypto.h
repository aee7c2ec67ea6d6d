// Hashes, message authentication and randomness.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace vc {

// Raw 32-byte digests.
std::string sha256(std::string_view bytes);
std::string hmacSha256(std::string_view key, std::string_view message);

// Incremental SHA-256 for data read in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  std::string finish();  // raw 32 bytes

 private:
  void* state_;
};

// Bytes from the system's cryptographic random source.
[[nodiscard]] Result<std::string> randomBytes(std::size_t count);

// Lower-case hexadecimal of raw bytes.
std::string toHex(std::string_view bytes);

}  // namespace vc

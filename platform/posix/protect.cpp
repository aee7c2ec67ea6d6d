// Per-user protection in place of the Windows data-protection service: AES-256-GCM under a
// key derived from a random per-user secret and this machine's identity. The secret lives
// outside the program's config folder, readable by its owner only, so a protected file
// copied to another user or another machine cannot be read there.
#include "platform/protect.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/crypto.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/known_folders.h"

namespace vc {

namespace {

constexpr std::string_view kMagic = "VCP1";
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// protect.key and the machine's identity are a few dozen bytes.
constexpr std::uint64_t kSmallFileLimit = 4 * 1024;

fs::path secretPath() {
  std::string base = userFolder(UserFolder::LocalAppData);
  if (base.empty()) return {};
  return fs::path(base) / "VelmoraCharts" / "protect.key";
}

std::string machineIdentity() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    if (auto id = readFileRange(file, 0, kSmallFileLimit); id && !id->empty()) return *id;
  }
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

// The secret is owned by the user and private to them; anything else is not trusted.
Result<std::string> readSecret(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail("no key");
  if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return fail("the protection key isn't private");
  // A key is 32 bytes; a larger file is damaged, and no more of it than the limit is read.
  auto bytes = readFileRange(path, 0, kSmallFileLimit + 1);
  if (!bytes || bytes->size() != 32) return fail("the protection key is damaged");
  return *bytes;
}

Result<std::string> userSecret(bool create) {
  fs::path path = secretPath();
  if (path.empty()) return fail("no home folder for the protection key");
  if (auto secret = readSecret(path)) return secret;
  if (!create || statPath(path).exists) return readSecret(path);
  VC_TRY(makeDirs(path.parent_path(), Access::OwnerOnly));
  // Two first uses at once (two windows) make one key: the second finds the first's.
  VC_TRY_ASSIGN(auto locked, FileLock::take(lockFileFor(path)));
  if (statPath(path).exists) return readSecret(path);
  VC_TRY_ASSIGN(auto secret, randomBytes(32));
  VC_TRY(writeFileAtomic(path, secret, Access::OwnerOnly));
  return readSecret(path);
}

std::string deriveKey(const std::string& secret) {
  std::string context = "velmora-charts protect v1\n" + machineIdentity() + "\n" + std::to_string(::getuid());
  return hmacSha256(secret, context);
}

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

const unsigned char* bytesOf(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytesOf(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}

}  // namespace

Result<std::string> protect(std::string_view plain) {
  if (plain.empty()) return fail("nothing to encrypt");
  VC_TRY_ASSIGN(auto secret, userSecret(true));
  std::string key = deriveKey(secret);
  VC_TRY_ASSIGN(auto nonce, randomBytes(kNonceSize));

  Cipher cipher(EVP_CIPHER_CTX_new());
  std::string out(kMagic);
  out += nonce;
  std::size_t start = out.size();
  out.resize(start + plain.size() + kTagSize);
  int length = 0;
  bool ok = EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(nonce)) == 1 &&
            EVP_EncryptUpdate(cipher.get(), bytesOf(out) + start, &length, bytesOf(plain),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(cipher.get(), bytesOf(out) + start + length, &length) == 1 &&
            EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                bytesOf(out) + start + plain.size()) == 1;
  if (!ok) return fail("the encryption failed");
  return out;
}

Result<std::string> unprotect(std::string_view sealed) {
  if (sealed.empty()) return fail("nothing to encrypt");
  if (sealed.size() < kMagic.size() + kNonceSize + kTagSize || !sealed.starts_with(kMagic))
    return fail("the data is invalid");
  auto secret = userSecret(false);
  if (!secret) return fail("the data can't be decrypted for this user");
  std::string key = deriveKey(*secret);
  std::string_view nonce = sealed.substr(kMagic.size(), kNonceSize);
  std::string_view body = sealed.substr(kMagic.size() + kNonceSize);
  std::string_view cipherText = body.substr(0, body.size() - kTagSize);
  std::string tag(body.substr(body.size() - kTagSize));

  Cipher cipher(EVP_CIPHER_CTX_new());
  std::string plain(cipherText.size(), '\0');
  int length = 0;
  bool ok = EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(nonce)) == 1 &&
            EVP_DecryptUpdate(cipher.get(), bytesOf(plain), &length, bytesOf(cipherText),
                              static_cast<int>(cipherText.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(cipher.get(), bytesOf(plain) + length, &length) == 1;
  if (!ok) return fail("the data can't be decrypted for this user");
  return plain;
}

}  // namespace vc

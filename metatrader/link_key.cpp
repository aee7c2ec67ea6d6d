/*
 * Makes this PC's link key when it is first needed, keeps it in the saved record and puts it into
 * the add-on's sources. A saved value counts only if validLinkKey accepts it, so a damaged one is
 * treated as missing and replaced.
 */
#include "metatrader/link_key.h"

#include <fmt/format.h>

#include "link/order_files.h"
#include "metatrader/saved_keys.h"
#include "platform/crypto.h"
#include "store/signin.h"

namespace vc {

namespace {

std::optional<std::string> keyOf(const Saved& record) {
  auto found = record.keys.find(mt5key::kLinkKey);
  if (found == record.keys.end() || !validLinkKey(found->second)) return std::nullopt;
  return found->second;
}

}  // namespace

bool validLinkKey(std::string_view key) {
  if (key.size() != link::kLinkKeyLength) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<std::string> savedLinkKey(const Env& env) {
  return keyOf(loadSaved(env));
}

Result<std::string> linkKey(const Env& env) {
  if (auto saved = savedLinkKey(env)) return *saved;
  // Half as many bytes as digits, since toHex writes two digits for each byte: 32 bytes give the
  // 64 digits.
  auto random = randomBytes(link::kLinkKeyLength / 2);
  if (!random) return fail(fmt::format("couldn't make the add-on's key: {}", random.error().message));
  std::string made = toHex(*random);
  std::string key;
  // Under the record's lock: two installs at once agree on the first key saved.
  auto saved = updateSaved(env, [&](Saved& record) {
    // Looks again, because another process may have saved a key since the read above; then `made`
    // is dropped.
    if (auto existing = keyOf(record)) {
      key = *existing;
      return;
    }
    record.keys[mt5key::kLinkKey] = made;
    key = made;
  });
  if (!saved)
    return fail(fmt::format("couldn't save the add-on's key on this PC: {}", saved.error().message));
  return key;
}

Result<InstalledAddon> installedAddon(const Env& env, const AddonSources& carried) {
  auto key = linkKey(env);
  if (!key) return fail(key.error());
  return InstalledAddon{link::addonWithKey(carried.mq5, *key), link::addonWithKey(carried.mq4, *key)};
}

}  // namespace vc

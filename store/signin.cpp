/*
 * Turns the sign-in record into JSON, seals it with the user's protection and writes it as one
 * file. Loading takes the same path backwards, and a failed read or unprotect gives an empty
 * record instead of an error. Changes to a stored record go through updateSaved, which holds a
 * lock from load to store. token() adds the file and the clock to the rules in tokenOf.
 */
#include "store/signin.h"

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "platform/file_lock.h"
#include "platform/known_folders.h"
#include "platform/opened_folder.h"
#include "platform/protect.h"
#include "time/clock.h"

namespace vc {

namespace {

using nlohmann::json;

// Reads one field; a field of the wrong type stops the reading there, keeping what came before.
template <class T>
bool readField(const json& object, const char* key, T& into) {
  // A missing or null field counts as read and leaves the default in place, so the fields after it
  // are still tried.
  auto found = object.find(key);
  if (found == object.end()) return true;
  if (found->is_null()) return true;
  try {
    into = found->get<T>();
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

}  // namespace

std::string encodeSaved(const Saved& record) {
  // ordered_json keeps the fields in the record's order; "keys" is a sorted map already.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  if (!record.token.empty()) object["token"] = record.token;
  if (!record.server.empty()) object["server"] = record.server;
  if (!record.name.empty()) object["name"] = record.name;
  if (record.expires != 0) object["expires"] = record.expires;
  if (!record.keys.empty()) object["keys"] = record.keys;
  // The replace handler swaps invalid UTF-8 for a replacement character; the default one would
  // throw.
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

Saved decodeSaved(std::string_view text) {
  Saved record;
  // With exceptions off, bad JSON gives a discarded value, which isn't an object and so ends as an
  // empty record.
  json object = json::parse(text, nullptr, false);
  if (!object.is_object()) return record;
  // The && chain fixes the order of reading and ends it at the first field of a wrong type.
  readField(object, "token", record.token) && readField(object, "server", record.server) &&
      readField(object, "name", record.name) && readField(object, "expires", record.expires) &&
      readField(object, "keys", record.keys);
  return record;
}

Saved loadSaved(const Env& env) {
  // The record holds a few keys: a file of megabytes is none of ours, and is read as none.
  BoundedRead sealed = readWhole(env.secretFile(), kSigninFileLimit);
  if (!sealed.read()) return {};
  auto plain = unprotect(sealed.bytes);
  if (!plain) return {};
  return decodeSaved(*plain);
}

Status store(const Env& env, const Saved& record) {
  // Sealing comes first, so if it fails the existing file is left untouched.
  VC_TRY_ASSIGN(auto sealed, protect(encodeSaved(record)));
  return writeFileAtomic(env.secretFile(), sealed, Access::OwnerOnly, ".tmp");
}

Status updateSaved(const Env& env, const std::function<void(Saved&)>& change) {
  // The lock lasts until this function returns. Loading before taking it could bring back an old
  // record and overwrite another process's change.
  VC_TRY_ASSIGN(auto locked, FileLock::take(lockFileFor(env.secretFile())));
  Saved record = loadSaved(env);
  change(record);
  return store(env, record);
}

Result<std::string> tokenOf(const Saved& record, std::string_view server, std::string_view fromEnvironment,
                            std::int64_t now) {
  if (!fromEnvironment.empty()) return std::string(fromEnvironment);
  if (record.token.empty() || record.server != server) return fail(std::string(kNotSignedIn));
  // With 59 seconds left the token counts as run out; with 60 or more it is still used.
  if (record.expires > 0 && record.expires - 60 < now) return fail(std::string(kSignInRunOut));
  return record.token;
}

Result<std::string> token(const Env& env) {
  if (!env.token.empty()) return env.token;
  return tokenOf(loadSaved(env), env.server, {}, unixSeconds(env.now()));
}

}  // namespace vc

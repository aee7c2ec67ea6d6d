/*
 * Puts this PC's link key into the carried add-on and installs it.
 */
#include "metatrader/addon_install.h"

#include "metatrader/link_key.h"
#include "metatrader/terminals.h"

namespace vc {

Status setupAddon(const Env& env, SetupWords words) {
  auto addon = installedAddon(env, carriedAddon());
  if (!addon) return fail(addon.error());
  // sources() only views the strings in `addon`, so `addon` must outlive the call.
  VC_TRY(installAddon(env, addon->sources(), env.out(), words));
  return {};
}

int ensureAddon(const Env& env) {
  auto addon = installedAddon(env, carriedAddon());
  return addon ? ensureLink(env, addon->sources()) : 0;
}

}  // namespace vc

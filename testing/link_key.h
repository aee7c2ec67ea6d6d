// The link key of a test's PC, as the program makes it.
#pragma once

#include <map>
#include <string>

namespace vc::testing {

// Runs the executable's `mt5 setup` with `env` into a terminals folder of its own and returns
// the link key that the installed MetaTrader 5 add-on carries; empty when there is none.
std::string installedLinkKey(const std::map<std::string, std::string>& env);

// Saves `key` as the link key in the sign-in record of the program run with `env` (an
// isolatedEnv): the key of an add-on installed before. Sets `env`'s variables in this process
// for the moment it takes, so it runs best before the test starts other threads.
bool saveLinkKey(const std::map<std::string, std::string>& env, const std::string& key);

}  // namespace vc::testing

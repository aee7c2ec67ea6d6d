#include "testing/compat/posix_env.h"

#include <stdlib.h>

#include "platform/windows/wide.h"

int setenv(const char* name, const char* value, int overwrite) {
  std::wstring key = vc::win::wide(name);
  if (!overwrite && ::_wgetenv(key.c_str())) return 0;
  // An empty value removes the variable, which the program reads the same as unset.
  return ::_wputenv_s(key.c_str(), vc::win::wide(value).c_str()) == 0 ? 0 : -1;
}

int unsetenv(const char* name) {
  return ::_wputenv_s(vc::win::wide(name).c_str(), L"") == 0 ? 0 : -1;
}

// The add-on's key=value files (account and result files).
#include <cstdlib>

#include "fuzz/scratch.h"
#include "sync/kv_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto values = vc::kvParse(vc::fuzz::asText(data, size));
  for (const auto& [key, value] : values)
    if (key.empty() || key.find('\n') != std::string::npos || value.find('\n') != std::string::npos)
      std::abort();
  return 0;
}

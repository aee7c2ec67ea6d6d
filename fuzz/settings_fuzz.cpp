// settings.txt of the data folder.
#include "fuzz/scratch.h"
#include "sync/folder_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vc::parseFolderSettings(vc::fuzz::asText(data, size));
  return 0;
}

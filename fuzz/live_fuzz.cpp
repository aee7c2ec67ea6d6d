// Live files: bars read in a zone, and the upload names of CSV files.
#include "fuzz/scratch.h"
#include "sync/live_bars.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = vc::fuzz::asText(data, size);
  vc::fs::path file = vc::fuzz::scratchFile(text);
  for (std::string_view zone : {"UTC", "Europe/Athens", "America/New_York"})
    if (auto bars = vc::readLiveBars(file, zone)) (void)vc::liveBody(*bars);
  (void)vc::cleanName(text);
  (void)vc::mt5SymbolOf(text);
  return 0;
}

// The header line and the newest bar of the add-on's history files.
#include "fuzz/scratch.h"
#include "sync/history_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = vc::fuzz::asText(data, size);
  (void)vc::parseMT5Header(text);
  vc::fs::path file = vc::fuzz::scratchFile(text);
  vc::Mt5Header header = vc::readMT5Header(file);
  (void)vc::lastBarUTC(file, header.offset, -1);
  (void)vc::mt5FileName(header.symbol, header.timeframe);
  return 0;
}

// Binance's kline answers as the download reads them, and the CSV lines of what they hold.
#include "download/binance_bars.h"
#include "download/csv.h"
#include "fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string body(vc::fuzz::asText(data, size));
  body.reserve(size + 64);  // simdjson reads past the end, within the capacity
  vc::Bars bars;
  vc::KlinePage page;
  if (!vc::readKlines(body, bars, page)) return 0;
  std::string lines;
  for (const vc::bar& b : bars) vc::appendBarLine(lines, b);
  return 0;
}

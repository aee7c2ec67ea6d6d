// The add-on's journal files.
#include "fuzz/scratch.h"
#include "journal/journal_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = vc::fuzz::asText(data, size);
  (void)vc::parseJournal(text);
  // The file form also checks the login of the file's name.
  (void)vc::readJournal(vc::fuzz::scratchFile(text, "journal_12345678.json"));
  return 0;
}

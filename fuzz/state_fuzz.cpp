// The program's own state files, which a crash, a disk fault or a user may have damaged:
// sent.json, journal-sent.json and the decrypted record of signin.dat.
#include "fuzz/scratch.h"
#include "journal/sent_journal.h"
#include "store/signin.h"
#include "sync/sent_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = vc::fuzz::asText(data, size);
  (void)vc::decodeState(text);
  (void)vc::decodeJournalState(text);
  (void)vc::decodeSaved(text);
  return 0;
}

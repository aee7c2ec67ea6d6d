// The engine's and Node's archives: every entry read, unpacked below a folder, and Node's
// runtime taken out. Nothing may land outside the folder.
#include <cstdlib>

#include "engine/archive.h"
#include "engine/node.h"
#include "engine/unpack.h"
#include "fuzz/scratch.h"

namespace {

void readAll(std::string_view bytes) {
  auto reader = vc::openArchive(bytes);
  if (!reader) return;
  vc::ArchiveEntry entry;
  for (int entries = 0; entries < 1000; ++entries) {
    auto more = (*reader)->next(entry);
    if (!more || !*more) return;
    if (auto clean = vc::cleanEntryName(entry.name); clean && (clean->starts_with("../") || *clean == ".."))
      std::abort();
    for (;;) {
      auto piece = (*reader)->read();
      if (!piece || piece->empty()) break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = vc::fuzz::asText(data, size);
  readAll(bytes);
  vc::fs::path root = vc::fuzz::scratchDir() / "unpack";
  vc::fs::path target = root / "inside";
  std::error_code ignored;
  vc::fs::remove_all(root, ignored);
  vc::fs::create_directories(target);
  (void)vc::untar(bytes, target);
  (void)vc::extractNode(bytes, "node-v22.12.0-linux-x64/bin/node", target / "node");
  // Only "inside" may exist beside what was unpacked.
  for (const auto& entry : vc::fs::directory_iterator(root))
    if (entry.path().filename() != "inside") std::abort();
  return 0;
}

// The MetaTrader sign-in form's submitted fields: whatever a submission the form accepts
// holds, MetaTrader's start file made from it has its thirteen lines and not one more.
#include <httplib.h>

#include <cstdlib>

#include "fuzz/scratch.h"
#include "metatrader/mt5_start.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  httplib::Params fields;
  httplib::detail::parse_query_text(std::string(vc::fuzz::asText(data, size)), fields);
  auto field = [&](const char* name) {
    auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  auto checked = vc::validateMT5(field("login"), field("server"), field("password"), field("symbol"));
  if (!checked.error.empty()) return 0;
  std::string text = vc::startFileText(checked.values);
  int lines = 0;
  for (std::size_t at = 0; at < text.size(); ++lines) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) std::abort();               // a last line without its CR LF
    if (text.find_first_of("\r\n", at) != end) std::abort();  // a line break inside a value
    at = end + 2;
  }
  if (lines != 13) std::abort();
  return 0;
}

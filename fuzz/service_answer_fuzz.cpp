// The service's answers as the program decodes them: error answers, the session, the file list.
#include <nlohmann/json.hpp>

#include "fuzz/scratch.h"
#include "service/imports.h"
#include "service/request.h"
#include "service/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes, low byte first, pick a status from 300 to 599: 0x90 0x01 is 400, 400 %
  // 300 is 100, and the status is 400.
  int status = 300 + (data[0] | (data[1] << 8)) % 300;
  std::string_view body = vc::fuzz::asText(data + 2, size - 2);
  (void)vc::answerError(status, body);
  auto answer = nlohmann::json::parse(body, nullptr, false);
  // Only text that isn't JSON stops here; a bare number or an array still reaches the decoders.
  if (answer.is_discarded()) return 0;
  (void)vc::signedInText(vc::decodeSessionInfo(answer));
  vc::ImportInfo imports = vc::decodeImportInfo(answer);
  (void)vc::filesText(imports);
  for (const auto& file : imports.files) {
    (void)vc::fileLine(file);
    (void)vc::barCount(file);
  }
  return 0;
}

/*
 * Fetches the user's import list from the service, decodes it and prints it as aligned lines.
 * listFiles calls info, which sends the request and hands the JSON to decodeImportInfo; fileLine
 * then formats each decoded entry. Missing or mistyped members become empty or zero values instead
 * of errors. limitMBOf is a separate route to a single limit and works on the raw answer text.
 */
#include "service/imports.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <iostream>

#include "core/program_name.h"
#include "core/text.h"
#include "service/json_read.h"
#include "service/request.h"
#include "time/clock.h"

namespace vc {

namespace {

// Pads on the right (or left) to a width counted in code points; longer texts stay whole.
std::string padRight(const std::string& text, std::size_t width) {
  // Counting bytes would pad a name with an é one space short, as that letter takes two bytes in
  // UTF-8.
  std::size_t length = codePoints(text);
  return length >= width ? text : text + std::string(width - length, ' ');
}

std::string padLeft(const std::string& text, std::size_t width) {
  std::size_t length = codePoints(text);
  return length >= width ? text : std::string(width - length, ' ') + text;
}

}  // namespace

std::string day(std::int64_t unixSeconds) {
  return utcDay(unixSeconds);
}

FileInfo decodeFileInfo(const nlohmann::json& value) {
  FileInfo file;
  file.name = textOf(value, "name");
  file.symbol = textOf(value, "symbol");
  file.bars = intOf(value, "bars");
  file.tf = textOf(value, "tf");
  file.from = intOf(value, "from");
  file.to = intOf(value, "to");
  file.format = textOf(value, "format");
  file.session = textOf(value, "session");
  file.shift = numberOf(value, "shift");
  file.error = textOf(value, "error");
  return file;
}

ImportInfo decodeImportInfo(const nlohmann::json& value) {
  ImportInfo imports;
  const auto& files = member(value, "files");
  if (files.is_array())
    for (const auto& file : files) imports.files.push_back(decodeFileInfo(file));
  const auto& limits = member(value, "limits");
  // A missing file limit stays distinct from a limit of 0, whereas a missing size limit reads as
  // 0.
  imports.limitFiles = optionalIntOf(limits, "files");
  imports.limitMB = intOf(limits, "mb");
  return imports;
}

std::int64_t limitMBOf(std::string_view answer) {
  // The on-demand parser passes over the list of imports without building it: an account of
  // 40,000 files sends megabytes of it.
  simdjson::padded_string text(answer);
  // The document refers to both the padded text and the parser, so they are declared before it and
  // outlive it.
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document document;
  if (parser.iterate(text).get(document)) return 0;
  simdjson::ondemand::object root;
  if (document.get_object().get(root)) return 0;
  simdjson::ondemand::object limits;
  // Errors carry through the chain, so a missing member and one of the wrong type end in the same
  // return.
  if (root.find_field_unordered("limits").get_object().get(limits)) return 0;
  double mb = 0;
  // get_double also accepts whole numbers such as 50; wholeOf then cuts off a fraction and refuses
  // values outside its range.
  if (limits.find_field_unordered("mb").get_double().get(mb)) return 0;
  return wholeOf(mb).value_or(0);
}

Result<ImportInfo> info(const Env& env) {
  nlohmann::json answer;
  VC_TRY(request(env, "GET", "/api/imports/info", {}, &answer));
  return decodeImportInfo(answer);
}

std::string barCount(const FileInfo& file) {
  // Trimmed first, so a timeframe of blanks counts as none and leaves no gap before "bars".
  std::string timeframe = trim(file.tf);
  return timeframe.empty() ? fmt::format("{} bars", file.bars)
                           : fmt::format("{} {} bars", file.bars, timeframe);
}

std::string fileLine(const FileInfo& file) {
  // The reason takes the place of the count and dates, in the same column after the name.
  if (!file.error.empty()) return padRight(file.symbol, 32) + " " + file.error + "\n";
  return fmt::format("{} {} {} bars  {} → {}  {}\n", padRight(file.symbol, 32),
                     padLeft(std::to_string(file.bars), 9), padRight(file.tf, 3), day(file.from),
                     day(file.to), file.format);
}

Status listFiles(const Env& env) {
  auto imports = info(env);
  // This case comes before the general error because it counts as success: the user is sent to the
  // web app instead.
  if (!imports && isAnswerTooLarge(imports.error())) {
    env.out() << "Your list of files is " << kListTooLong << ". See your files in the web app: " << env.server
              << "\n"
              << std::flush;
    return {};
  }
  if (!imports) return fail(imports.error());
  if (imports->files.empty()) {
    env.out() << "No files yet. Save a CSV in " << env.dataDir.string() << " or run " VC_PROGRAM " get ...\n"
              << std::flush;
    return {};
  }
  // Names and errors in the line come from the service, so it goes through printableLine before it
  // reaches the console.
  for (const auto& file : imports->files) env.out() << printableLine(fileLine(file));
  env.out() << std::flush;
  return {};
}

}  // namespace vc

#include "app/help.h"

#include <algorithm>
#include <string>

#include "core/program_name.h"

namespace vc {

namespace {

constexpr std::string_view kProgram = "  " VC_PROGRAM;

std::string formLine(std::string_view form) {
  std::string line(kProgram);
  if (!form.empty()) line.append(" ").append(form);
  return line;
}

// The column the descriptions start in: two spaces after the longest described form.
std::size_t descriptionColumn(std::span<const CommandRow> table) {
  std::size_t column = 0;
  for (const auto& row : table)
    for (const auto& line : row.help)
      if (!line.what.empty()) column = std::max(column, formLine(line.form).size());
  return column + 2;
}

}  // namespace

std::string helpText(std::span<const CommandRow> table) {
  std::size_t column = descriptionColumn(table);
  std::string text = "Velmora Charts for Windows\n\n";
  std::string named;
  for (const auto& row : table) {
    if (row.inHelp == InHelp::Hidden) continue;
    if (row.help.empty()) named += (named.empty() ? "" : " | ") + std::string(row.words.front());
    for (const auto& line : row.help) {
      std::string shown = formLine(line.form);
      if (!line.what.empty()) shown.append(column - shown.size(), ' ').append(line.what);
      text += shown + "\n";
      for (std::string_view more : line.more) text.append(column, ' ').append(more).append("\n");
    }
  }
  if (!named.empty()) text += formLine(named) + "\n";
  text += "\nTimeframes: 1m 5m 15m 30m 1h 4h 1D 1W. Dates: 2026-01-31.\n";
  text += "--session ny  starts days (and 4h candles) at 17:00 New York, like FOREX.com.\n";
  return text;
}

}  // namespace vc

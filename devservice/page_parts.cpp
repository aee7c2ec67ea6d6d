#include "devservice/page_parts.h"

#include <cctype>

#include "devservice/context.h"

namespace vc::dev {

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:2em}"
    "table{border-collapse:collapse;margin-bottom:1.5em;font-size:.9em}"
    "td,th{border:1px solid #ccc;padding:.2em .5em;text-align:left;vertical-align:top}"
    ".code{font-size:2em;font-weight:bold}";

// A cell's text with a line-break chance after each "@", "_", "," and a ":" that doesn't
// stand in a clock time, so that account keys, trade ids and bar lists wrap inside their
// column instead of widening the table past the window (the journal's Net P&L behind a
// horizontal scrollbar).
std::string breakable(const std::string& text) {
  std::string escaped = htmlEscape(text), html;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    html.push_back(c);
    bool clock =
        c == ':' && i + 1 < escaped.size() && std::isdigit(static_cast<unsigned char>(escaped[i + 1]));
    if ((c == ':' && !clock) || c == '@' || c == '_' || c == ',') html += "<wbr>";
  }
  return html;
}

std::string pageDocument(const std::string& title, const std::string& bodyHtml) {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + htmlEscape(title) + "</title><style>" +
         kStyle + "</style></head><body><h1>" + htmlEscape(title) + "</h1>" + bodyHtml + "</body></html>";
}

std::string htmlTable(const std::vector<std::string>& header,
                      const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return "<p>None yet.</p>";
  std::string html = "<table><tr>";
  for (const auto& name : header) html += "<th>" + htmlEscape(name) + "</th>";
  html += "</tr>";
  for (const auto& row : rows) {
    html += "<tr>";
    for (const auto& cell : row) html += "<td>" + breakable(cell) + "</td>";
    html += "</tr>";
  }
  return html + "</table>";
}

}  // namespace vc::dev

#include "devservice/page_parts.h"

#include "devservice/context.h"

namespace vc::dev {

std::string pageDocument(const std::string& title, const std::string& bodyHtml) {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + htmlEscape(title) +
         "</"
         "title><style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;margin-bottom:1."
         "5em}"
         "td,th{border:1px solid #ccc;padding:.2em .6em;text-align:left}.code{font-size:2em;font-weight:bold}"
         "</style></head><body><h1>" +
         htmlEscape(title) + "</h1>" + bodyHtml + "</body></html>";
}

std::string htmlTable(const std::vector<std::string>& header,
                      const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return "<p>None yet.</p>";
  std::string html = "<table><tr>";
  for (const auto& name : header) html += "<th>" + htmlEscape(name) + "</th>";
  html += "</tr>";
  for (const auto& row : rows) {
    html += "<tr>";
    for (const auto& cell : row) html += "<td>" + htmlEscape(cell) + "</td>";
    html += "</tr>";
  }
  return html + "</table>";
}

}  // namespace vc::dev

// Building blocks of the development service's HTML pages. Every text put in goes
// through htmlEscape by the callers of these helpers' cell lists.
#pragma once

#include <string>
#include <vector>

namespace vc::dev {

// A whole page around `bodyHtml`; the title is escaped here.
std::string pageDocument(const std::string& title, const std::string& bodyHtml);

// A table whose header and cells are plain texts, escaped here.
std::string htmlTable(const std::vector<std::string>& header,
                      const std::vector<std::vector<std::string>>& rows);

}  // namespace vc::dev

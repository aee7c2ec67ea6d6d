// The broker's clock of a journal: its zone name, and broker times as UTC text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "journal/journal_file.h"

namespace vc {

// "NY+7" or UTC±hh:mm for the journal's clock, named at the time the file was written, or at
// `now` (Unix seconds) when the file doesn't say.
std::string zone(const mtJournal& journal, std::int64_t now);

// Wall seconds of the zone's clock as UTC text, YYYY-MM-DDTHH:MM:SSZ; the wall seconds taken
// as UTC when the zone is unknown.
std::string isoUTC(std::int64_t wallSeconds, std::string_view zone);

}  // namespace vc

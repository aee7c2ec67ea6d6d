// The largest file of each kind that is read from the link folder. Any program of the user
// can write there; a larger file is passed over without being read, so it can't fill memory.
// The add-on's own limit for the order files it reads is kOrderFileMaxBytes (order_files.h).
#pragma once

#include <cstdint>

namespace vc::link {

inline constexpr std::uint64_t kAccountFileLimit = 64 * 1024;
inline constexpr std::uint64_t kResultFileLimit = 64 * 1024;
inline constexpr std::uint64_t kBookFileLimit = 512 * 1024;
inline constexpr std::uint64_t kLiveFileLimit = 4 * 1024 * 1024;
inline constexpr std::uint64_t kJournalFileLimit = 64 * 1024 * 1024;

}  // namespace vc::link

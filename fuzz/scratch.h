// A scratch file and folder of this fuzzing process, for readers that take a path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string_view>

#include "platform/fs.h"

namespace vc::fuzz {

inline const fs::path& scratchDir() {
  static const fs::path dir = [] {
    // Memory-backed where there is such a folder: the readers' speed, not the disk's, counts.
    fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path made = base / ("vc-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  return dir;
}

// The bytes as the content of one file, rewritten on every call.
inline fs::path scratchFile(std::string_view bytes, std::string_view name = "input") {
  fs::path path = scratchDir() / std::string(name);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vc::fuzz

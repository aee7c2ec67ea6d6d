// Lenient reading of members of the service's JSON answers: a missing member, null, or a
// member of another type reads as empty or zero.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vc {

inline const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json missing;
  if (!object.is_object()) return missing;
  auto found = object.find(key);
  return found == object.end() ? missing : *found;
}

inline std::string textOf(const nlohmann::json& object, const char* key) {
  const auto& value = member(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// The whole part of a number; none for NaN and for numbers beyond 64 bits, whose
// conversion would be undefined.
inline std::optional<std::int64_t> wholeOf(double number) {
  if (!(number > -9.2e18 && number < 9.2e18)) return std::nullopt;
  return static_cast<std::int64_t>(number);
}

inline std::optional<std::int64_t> optionalIntOf(const nlohmann::json& object, const char* key) {
  const auto& value = member(object, key);
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return wholeOf(value.get<double>());
  return std::nullopt;
}

inline std::int64_t intOf(const nlohmann::json& object, const char* key) {
  return optionalIntOf(object, key).value_or(0);
}

// A number member; none when it is missing, null or of another type.
inline std::optional<double> optionalNumberOf(const nlohmann::json& object, const char* key) {
  const auto& value = member(object, key);
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

inline double numberOf(const nlohmann::json& object, const char* key) {
  const auto& value = member(object, key);
  return value.is_number() ? value.get<double>() : 0.0;
}

}  // namespace vc

// Reading the keys of a preset object. Library files are outside input: each reader
// leaves the absent value when the key is missing and reports a key of the wrong JSON
// type as false, so a malformed file is refused without an exception.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/ve64_interop_json.h"

namespace VE64::presetjson {

using json = nlohmann::json;

[[nodiscard]] bool readKey(const json& object, const char* key, bool& out, bool absent);
[[nodiscard]] bool readKey(const json& object, const char* key, float& out, float absent);
// Unsigned fields take non-negative integers that fit; a fraction or a sign is refused.
[[nodiscard]] bool readKey(const json& object, const char* key, uint32_t& out, uint32_t absent);
[[nodiscard]] bool readKey(const json& object, const char* key, uint64_t& out, uint64_t absent);
[[nodiscard]] bool readKey(const json& object, const char* key, std::string& out, const char* absent);
[[nodiscard]] bool readKey(const json& object, const char* key, hlslpp::float3& out, hlslpp::float3 absent);
[[nodiscard]] bool readKey(const json& object, const char* key, hlslpp::float4& out, hlslpp::float4 absent);

// The value of one unsigned integer (as above), for array elements.
[[nodiscard]] bool readUnsigned(const json& value, uint64_t& out);

// Single-precision values go to the file as their double-precision value.
inline json number(float value) { return static_cast<double>(value); }

} // namespace VE64::presetjson

// JSON arrays for the shared vectors, as the preset files store them. interop::float3
// and interop::float4 are the hlslpp vectors themselves, so one writer and one reader
// per vector serve both names; they live in hlslpp so that argument lookup finds them
// (`json = vector`), and interop names the same functions.
#pragma once

#include <nlohmann/json.hpp>

#include "shared/ve64_interop_types.h"

namespace hlslpp {

void to_json(nlohmann::json& j, const float3& v);
void to_json(nlohmann::json& j, const float4& v);

// Reads the first three or four elements of an array of numbers. False, leaving the
// vector as it was, when the value is not such an array: files are outside input, and
// nothing here throws.
[[nodiscard]] bool from_json(const nlohmann::json& j, float3& v);
[[nodiscard]] bool from_json(const nlohmann::json& j, float4& v);

} // namespace hlslpp

namespace interop {

using hlslpp::from_json;
using hlslpp::to_json;

} // namespace interop

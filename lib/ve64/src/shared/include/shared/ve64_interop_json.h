// JSON arrays for the shared vectors, as the preset files store them. Called by
// name (interop::to_json(j, v)): the vectors are hlslpp types, so argument lookup
// does not find these functions.
#pragma once

#include <nlohmann/json.hpp>

#include "shared/ve64_interop_types.h"

namespace interop {

void to_json(nlohmann::json& j, const float3& v);
void to_json(nlohmann::json& j, const float4& v);

} // namespace interop

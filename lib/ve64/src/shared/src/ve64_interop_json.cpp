#include "shared/ve64_interop_json.h"

namespace interop {

void to_json(nlohmann::json& j, const float3& v) {
    j = nlohmann::json::array({static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)});
}

void to_json(nlohmann::json& j, const float4& v) {
    j = nlohmann::json::array(
        {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z), static_cast<double>(v.w)});
}

} // namespace interop
